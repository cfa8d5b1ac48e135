// Building, transforming and culling against a view volume.
#include "engine3d/geom/frustum.h"

// Derives a view volume's six planes from its nine points, so build and setTransformed both fill
// the points first and end in updatePlanes. Culling reads only the planes. The far corners are the
// near ones scaled by far / near from the eye at the origin, so near must not be 0.
void Frustum::build(float near, float far, float width, float height) {
  float w = width / 2, h = height / 2;
  points[0] = {-w, h, near};
  points[1] = {w, h, near};
  points[2] = {w, -h, near};
  points[3] = {-w, -h, near};
  for (int n = 0; n < 4; ++n) points[4 + n] = points[n].scaled(far / near);
  points[kEye] = {0, 0, 0};
  updatePlanes();
}

void Frustum::setTransformed(const Frustum& source, const Transform& t) {
  for (int n = 0; n < 9; ++n) points[n] = t.apply(source.points[n]);
  updatePlanes();
}

void Frustum::updatePlanes() {
  const Vector& eye = points[kEye];
  planes[kTop] = Plane::fromPoints(eye, points[5], points[4]);
  planes[kLeft] = Plane::fromPoints(eye, points[4], points[7]);
  planes[kBottom] = Plane::fromPoints(eye, points[7], points[6]);
  planes[kRight] = Plane::fromPoints(eye, points[6], points[5]);
  // The eye lies on all four side planes but off this one, so this plane can show which way the
  // winding came out.
  planes[kNear] = Plane::fromPoints(points[1], points[0], points[3]);
  planes[kFar] = Plane::fromPoints(points[4], points[5], points[6]);
  // A mirroring transform turns every plane outward; turn them back.
  if (planes[kNear].distance(eye) > 0)
    for (Plane& p : planes) p = p.negated();
}

bool Frustum::cullPoints(const Vector* pts, int count) const {
  if (count <= 0) return false;
  for (const Plane& p : planes) {
    int n = 0;
    while (n < count && p.distance(pts[n]) < 0) ++n;
    // A box can lie outside near a corner without being wholly behind one plane, so true means
    // only possibly visible.
    if (n == count) return false;
  }
  return true;
}

bool Frustum::cullBox(const Box& box) const {
  Vector corners[8];
  for (int n = 0; n < 8; ++n) corners[n] = box.corner(n);
  return cullPoints(corners, 8);
}
