// Frustum: a view volume as six inward-facing planes (top, left, bottom,
// right, near, far) and nine points (near corners, far corners, eye). Cameras
// keep one in their own space; renderers carry it into a model's space and
// cull points and boxes against it conservatively.
#pragma once

#include "engine3d/geom/geometry.h"

struct Frustum {
  enum { kTop, kLeft, kBottom, kRight, kNear, kFar };
  enum { kEye = 8 };

  Plane planes[6];
  // 0..3 near corners top left, top right, bottom right, bottom left; 4..7
  // the far corners in the same order; 8 the eye.
  Vector points[9];

  Frustum() = default; // all planes and points zero

  // Camera space: +z forward, +x right, +y up; width and height of the view
  // window at the near distance.
  void build(float near, float far, float width, float height);
  void setTransformed(const Frustum& source, const Transform& t);
  void updatePlanes();

  // False when all points lie behind one and the same plane (a point on a
  // plane is inside); no points give false.
  bool cullPoints(const Vector* points, int count) const;
  bool cullBox(const Box& box) const;
};
