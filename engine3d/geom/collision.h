// The Collision record that every swept-sphere and ray test fills, and the
// exact tests of a moving sphere against a sphere, a triangle, an edge with its
// start point and an axis-aligned box. A record carries the earliest contact
// found so far; a test only replaces it with an earlier one. Radius 0 makes
// every test a ray test.
#pragma once

#include <cstdint>

#include "engine3d/geom/geometry.h"

class MeshSurface;

struct Collision {
  float time = 1;            // fraction of the sweep at first contact
  Vector normal;             // unit, from the obstacle toward the sphere
  MeshSurface* surface = nullptr; // triangle hits only
  uint32_t triangle = 0xFFFF; // unsigned 16-bit index within the surface, 0xFFFF for none

  // Sphere of radius r swept along the line against a sphere at centre.
  static bool sphereCollide(Collision& c, const LineSegment& sweep, float r, const Vector& centre,
                            float sphereRadius);
  // Front face only (corners counter-clockwise seen from the front).
  static bool triangleCollide(Collision& c, const LineSegment& sweep, float r, const Vector& t0,
                              const Vector& t1, const Vector& t2);
  // The edge a->b (with its start point) of a face with normal n, whose edge
  // plane has normal e (pointing into the face).
  static bool edgeCollide(const Vector& a, const Vector& b, const Vector& n, const Vector& e,
                          const LineSegment& sweep, float r, Collision& c);
  // Solid from outside only: a sweep that starts inside meets no front face.
  static bool boxCollide(Collision& c, const LineSegment& sweep, float r, const Box& box);
};

// The plane through the edge a->b perpendicular to a face of normal n, facing
// into the face: the plane through a + n, a and b.
Plane edgePlane(const Vector& a, const Vector& b, const Vector& n);
