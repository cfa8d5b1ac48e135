// Swept-sphere tests against spheres, triangles, edges and boxes.
#include "engine3d/collision.h"

#include <cmath>
#include <tuple>

namespace {

// Faces of a box in the order -z, +x, +z, -x, +y, -y, by corner index (bit 0
// max.x, bit 1 max.y, bit 2 max.z); (c1 - c0) x (c2 - c0) points outward.
constexpr int kBoxFaces[6][4] = {
    {2, 3, 1, 0}, {3, 7, 5, 1}, {7, 6, 4, 5}, {6, 2, 0, 4}, {6, 7, 3, 2}, {0, 1, 5, 4},
};

// Smaller root of a t^2 + b t + c = 0, false when there is none.
bool smallerRoot(float a, float b, float c, float& t) {
  float disc = b * b - 4 * a * c;
  if (disc < 0) return false;
  t = (-b - std::sqrt(disc)) / (2 * a);
  return true;
}

// The unit normal of a face by (b - a) x (c - a); false for a face without
// area (equal or collinear corners), which is never hit rather than filling
// the record with NaNs.
bool faceNormal(const Vector& a, const Vector& b, const Vector& c, Vector& n) {
  Vector x = b.sub(a).cross(c.sub(a));
  float len = x.length();
  if (!(len > 0)) return false;
  n = x.scaled(1.0f / len);
  return true;
}

// The face step of the triangle and box tests: the time the sphere touches
// the face's plane from the front, or false when that cannot beat the record.
bool facePlaneTime(const Vector& n, float d, const LineSegment& s, float r, const Collision& c, float& t) {
  float nv = n.dot(s.dir);
  if (nv >= 0) return false;
  t = -(n.dot(s.o) + d - r) / nv;
  return !(t > c.time);
}

// Which side of the edge a->b a ray passes, seen along the ray: the sign of
// dir . ((b - o) x (a - o)), not below 0 on the inner side of the edge of a
// triangle that faces the ray. It is the edge-plane test of the point where the
// ray meets the plane, taken before that point is rounded: computed in double
// from the edge's ends in one fixed order, so the two triangles that share an
// edge get exactly opposite values, and a ray that passes through the edge
// (a value of 0) is inside both. A ray therefore never slips between two
// neighbours.
double rayEdgeSide(const LineSegment& s, const Vector& a, const Vector& b) {
  const bool swap = std::tie(b.x, b.y, b.z) < std::tie(a.x, a.y, a.z);
  const Vector& first = swap ? b : a;
  const Vector& second = swap ? a : b;
  const double fx = double(first.x) - s.o.x, fy = double(first.y) - s.o.y, fz = double(first.z) - s.o.z;
  const double sx = double(second.x) - s.o.x, sy = double(second.y) - s.o.y, sz = double(second.z) - s.o.z;
  const double side = double(s.dir.x) * (sy * fz - sz * fy) + double(s.dir.y) * (sz * fx - sx * fz) +
                      double(s.dir.z) * (sx * fy - sy * fx);
  return swap ? -side : side;
}

} // namespace

Plane edgePlane(const Vector& a, const Vector& b, const Vector& n) {
  Vector top = a.add(n);
  Vector normal = b.sub(top).cross(a.sub(top)).normalized();
  return {normal, -normal.dot(top)};
}

bool Collision::sphereCollide(Collision& c, const LineSegment& s, float r, const Vector& centre,
                              float sphereRadius) {
  float a = s.dir.dot(s.dir);
  if (a == 0) return false;
  Vector d = s.o.sub(centre);
  float rr = r + sphereRadius, t;
  if (!smallerRoot(a, 2 * s.dir.dot(d), d.dot(d) - rr * rr, t)) return false;
  if (t < 0 || !(t < c.time)) return false;
  c.time = t;
  c.normal = d.add(s.dir.scaled(t)).normalized();
  return true;
}

bool Collision::triangleCollide(Collision& c, const LineSegment& s, float r, const Vector& t0,
                                const Vector& t1, const Vector& t2) {
  Vector n;
  float t;
  if (!faceNormal(t0, t1, t2, n)) return false;
  if (!facePlaneTime(n, -n.dot(t0), s, r, c, t)) return false;
  if (r == 0) {
    // A ray: inside when it passes the inner side of all three edges.
    if (t < 0 || rayEdgeSide(s, t0, t1) < 0 || rayEdgeSide(s, t1, t2) < 0 || rayEdgeSide(s, t2, t0) < 0)
      return false;
    c.time = t;
    c.normal = n;
    return true;
  }
  Plane e0 = edgePlane(t0, t1, n), e1 = edgePlane(t1, t2, n), e2 = edgePlane(t2, t0, n);
  if (t >= 0) {
    Vector p = s.at(t);
    if (e0.distance(p) >= 0 && e1.distance(p) >= 0 && e2.distance(p) >= 0) {
      c.time = t;
      c.normal = n;
      return true;
    }
  }
  if (!(r > 0)) return false;
  bool hit = edgeCollide(t2, t0, n, e2.n, s, r, c);
  hit |= edgeCollide(t0, t1, n, e0.n, s, r, c);
  hit |= edgeCollide(t1, t2, n, e1.n, s, r, c);
  return hit;
}

bool Collision::edgeCollide(const Vector& a, const Vector& b, const Vector& n, const Vector& e,
                            const LineSegment& s, float r, Collision& c) {
  Vector ab = b.sub(a);
  float len = ab.length();
  if (!(len > 0)) return false; // an edge of no length
  Vector u = ab.scaled(1.0f / len);
  // Frame with rows e, u, n: the edge runs along the second axis from 0 to len.
  Matrix toFrame = Matrix(e, u, n).transposed();
  Vector o = toFrame.apply(s.o.sub(a));
  Vector v = toFrame.apply(s.o.add(s.dir).sub(a)).sub(o);

  float cylA = v.x * v.x + v.z * v.z, t;
  if (cylA == 0) return false;
  if (!smallerRoot(cylA, 2 * (o.x * v.x + o.z * v.z), o.x * o.x + o.z * o.z - r * r, t)) return false;
  if (t > c.time) return false;
  Vector q = o.add(v.scaled(t));
  if (q.y > len) return false; // the far end is the next edge's start point
  Vector k;
  if (q.y >= 0) {
    if (t < 0) return false;
    k = {0, q.y, 0};
  } else {
    float a2 = v.dot(v);
    if (a2 == 0) return false;
    if (!smallerRoot(a2, 2 * o.dot(v), o.dot(o) - r * r, t)) return false;
    if (t < 0 || t > c.time) return false;
    q = o.add(v.scaled(t));
  }
  c.time = t;
  c.normal = Matrix(e, u, n).apply(q.sub(k)).normalized();
  return true;
}

bool Collision::boxCollide(Collision& c, const LineSegment& s, float r, const Box& box) {
  bool hit = false;
  for (const auto& face : kBoxFaces) {
    Vector corners[4];
    for (int n = 0; n < 4; ++n) corners[n] = box.corner(face[n]);
    Vector n;
    float t;
    if (!faceNormal(corners[0], corners[1], corners[2], n)) continue; // a flat box has no side faces
    if (!facePlaneTime(n, -n.dot(corners[0]), s, r, c, t)) continue;
    Plane edges[4];
    for (int m = 0; m < 4; ++m) edges[m] = edgePlane(corners[m], corners[(m + 1) & 3], n);
    if (t >= 0) {
      Vector p = s.at(t);
      bool inside = true;
      for (const Plane& e : edges) inside = inside && e.distance(p) >= 0;
      if (inside) {
        c.time = t;
        c.normal = n;
        hit = true;
        continue;
      }
    }
    if (r > 0)
      for (int m = 0; m < 4; ++m) hit |= edgeCollide(corners[m], corners[(m + 1) & 3], n, edges[m].n, s, r, c);
  }
  return hit;
}
