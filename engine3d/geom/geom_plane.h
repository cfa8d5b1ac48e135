// LineSegment (origin and unnormalised direction: points o + t*dir, t = 0 at
// the origin and 1 at the far end) and Plane (points p with n.p + d = 0; p is
// on the positive side when n.p + d >= 0).
#pragma once

#include "engine3d/geom/geom_vector.h"

struct LineSegment {
  Vector o;
  Vector dir;

  Vector at(float t) const { return o.add(dir.scaled(t)); }
};

struct Plane {
  Vector n;
  float d = 0;

  static Plane fromPoints(const Vector& a, const Vector& b, const Vector& c) {
    Vector n = b.sub(a).cross(c.sub(a)).normalized();
    return {n, -n.dot(a)};
  }
  float distance(const Vector& p) const { return n.dot(p) + d; }
  float lineT(const LineSegment& l) const { return -(n.dot(l.o) + d) / n.dot(l.dir); }
  // Where the line through the segment meets the plane.
  Vector intersect(const LineSegment& l) const {
    return l.o.sub(l.dir.scaled((n.dot(l.o) + d) / n.dot(l.dir)));
  }
  Vector nearest(const Vector& p) const { return p.sub(n.scaled(n.dot(p) + d)); }
  Plane negated() const { return {n.negated(), -d}; }
};
