// Quat: rotations as (w, x, y, z), scalar first. The product is the one whose
// matrix is the product of the two matrices (Matrix::fromQuat(a.mul(b)) ==
// Matrix::fromQuat(a).mul(Matrix::fromQuat(b))), and Euler angles compose as
// yaw * pitch * roll, roll applied first.
#pragma once

#include "engine3d/geom/geom_vector.h"

struct Matrix;

struct Quat {
  float w = 1, x = 0, y = 0, z = 0;

  constexpr Quat() = default;
  constexpr Quat(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

  Vector vec() const { return {x, y, z}; }

  Quat mul(const Quat& b) const;
  Vector rotate(const Vector& v) const;
  Quat conjugated() const { return {w, -x, -y, -z}; }

  // The axes of Matrix::fromQuat, computed directly.
  Vector iAxis() const;
  Vector jAxis() const;
  Vector kAxis() const;

  Quat add(const Quat& b) const { return {w + b.w, x + b.x, y + b.y, z + b.z}; }
  Quat scaled(float s) const { return {w * s, x * s, y * s, z * s}; }
  Quat divided(float s) const { return {w / s, x / s, y / s, z / s}; }
  Quat negated() const { return {-w, -x, -y, -z}; }
  float dot(const Quat& b) const { return w * b.w + x * b.x + y * b.y + z * b.z; }
  float length() const;

  bool operator==(const Quat&) const = default;
};

Quat quatPitch(float a);
Quat quatYaw(float a);
Quat quatRoll(float a);
Quat quatFromEuler(float pitch, float yaw, float roll);
// The rotation of a matrix whose axes may be scaled or slightly skewed: only
// the directions of k and j count (i is rebuilt from them).
Quat quatFromMatrix(const Matrix& m);

// The blend of two rotations by t (0 gives a, 1 gives b) the short way round:
// spherical, or linear when they are closer than 1e-6 in dot product; not
// renormalised. Tweening, key sampling and animation transitions share it.
Quat quatBlend(const Quat& a, const Quat& b, float t);
