// Quaternion products, axes, Euler angles and the rotation of a matrix.
#include "engine3d/geom/geom_quat.h"

#include "engine3d/geom/geom_matrix.h"

// Multiplies, applies and blends rotations, and converts them from Euler angles and matrices. The
// cross product is taken as bv x av, the reverse of the usual order; the axis formulas and
// half-angle signs match it. rotate and the axes assume unit length, and nothing here renormalises
// a quaternion.
Quat Quat::mul(const Quat& b) const {
  Vector av = vec(), bv = b.vec();
  Vector v = bv.scaled(w).add(av.scaled(b.w)).add(bv.cross(av));
  return {w * b.w - av.dot(bv), v.x, v.y, v.z};
}

Vector Quat::rotate(const Vector& v) const {
  return mul(Quat(0, v.x, v.y, v.z)).mul(conjugated()).vec();
}

Vector Quat::iAxis() const {
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (w * y + x * z)};
}

Vector Quat::jAxis() const {
  return {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)};
}

Vector Quat::kAxis() const {
  return {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
}

float Quat::length() const { return std::sqrt(dot(*this)); }

// The half angle is negated for pitch and roll but not yaw, which reproduces the axes of
// rotationX, rotationZ and rotationY.
Quat quatPitch(float a) {
  float h = a * -0.5f;
  return {std::cos(h), std::sin(h), 0, 0};
}

Quat quatYaw(float a) {
  float h = a * 0.5f;
  return {std::cos(h), 0, std::sin(h), 0};
}

Quat quatRoll(float a) {
  float h = a * -0.5f;
  return {std::cos(h), 0, 0, std::sin(h)};
}

Quat quatFromEuler(float pitch, float yaw, float roll) {
  return quatYaw(yaw).mul(quatPitch(pitch)).mul(quatRoll(roll));
}

Quat quatFromMatrix(const Matrix& m) {
  Vector k = m.k.scaled(1.0f / m.k.length());
  // i is rebuilt right-handed, so mirroring is lost; parallel j and k give NaNs.
  Vector i = m.j.cross(k).normalized();
  Vector j = k.cross(i);
  float t = i.x + j.y + k.z;
  if (t > 1e-6f) {
    float s = 2 * std::sqrt(t + 1);
    return {s / 4, (k.y - j.z) / s, (i.z - k.x) / s, (j.x - i.y) / s};
  }
  if (i.x > j.y && i.x > k.z) {
    float s = 2 * std::sqrt(i.x - j.y - k.z + 1);
    return {(k.y - j.z) / s, s / 4, (i.y + j.x) / s, (k.x + i.z) / s};
  }
  if (j.y > k.z) {
    // A half turn about y has diagonal -1, 1, -1, so s = 4 and y = 1.
    float s = 2 * std::sqrt(j.y - k.z - i.x + 1);
    return {(i.z - k.x) / s, (i.y + j.x) / s, s / 4, (j.z + k.y) / s};
  }
  float s = 2 * std::sqrt(k.z - j.y - i.x + 1);
  return {(j.x - i.y) / s, (k.x + i.z) / s, (j.z + k.y) / s, s / 4};
}

Quat quatBlend(const Quat& a, const Quat& b, float t) {
  Quat q1 = b;
  float d = a.dot(q1);
  if (d < 0) {
    // q and -q are the same rotation, so at t = 1 the result may be -b.
    q1 = q1.negated();
    d = -d;
  }
  float w0 = 1 - t, w1 = t;
  // Near d = 1 the sine approaches 0, and rounding could push d beyond what acos accepts.
  if (d < 1 - 0.000001f) {
    float angle = std::acos(d);
    float s = std::sin(angle);
    w0 = std::sin(angle * (1 - t)) / s;
    w1 = std::sin(angle * t) / s;
  }
  return q1.scaled(w1).add(a.scaled(w0));
}
