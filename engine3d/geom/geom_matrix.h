// Matrix: three axes i, j, k, the images of the unit x, y and z axes, so a
// vector v maps to i*v.x + j*v.y + k*v.z. Products, inverses, cofactors and
// transposes are returned in a ring of 64 scratch matrices, so engine code can
// chain them without allocating; copy a result before 64 more are produced.
#pragma once

#include "engine3d/geom/geom_ring.h"

#include "engine3d/geom/geom_quat.h"
#include "engine3d/geom/geom_vector.h"

struct Matrix {
  Vector i{1, 0, 0}, j{0, 1, 0}, k{0, 0, 1};

  constexpr Matrix() = default;
  constexpr Matrix(const Vector& i_, const Vector& j_, const Vector& k_) : i(i_), j(j_), k(k_) {}

  void identity() { *this = Matrix(); }
  static Matrix fromAxes(const Vector& i, const Vector& j, const Vector& k) { return {i, j, k}; }
  static Matrix fromQuat(const Quat& q) { return {q.iAxis(), q.jAxis(), q.kAxis()}; }

  Vector apply(const Vector& v) const { return i.scaled(v.x).add(j.scaled(v.y)).add(k.scaled(v.z)); }
  float determinant() const { return i.dot(j.cross(k)); }

  // Ring results.
  const Matrix& mul(const Matrix& b) const;
  // No check for a zero determinant: a singular matrix gives infinities or NaNs.
  const Matrix& inverse() const;
  // Axes j x k, k x i, i x j: the transpose of the inverse times the
  // determinant, which carries normals.
  const Matrix& cofactor() const;
  const Matrix& transposed() const;

  // The roll of a rotation matrix, after undoing its pitch and yaw.
  float roll() const;
  bool nearlyEquals(const Matrix& b) const {
    return i.nearlyEquals(b.i) && j.nearlyEquals(b.j) && k.nearlyEquals(b.k);
  }

  bool operator==(const Matrix&) const = default;
};

// Positive pitch turns +z toward -y, positive yaw turns +z toward -x, positive
// roll turns +x toward +y.
Matrix rotationX(float a);
Matrix rotationY(float a);
Matrix rotationZ(float a);
// rotationY(yaw) * rotationX(pitch) * rotationZ(roll): roll first, yaw last.
Matrix rotationMatrix(float pitch, float yaw, float roll);

extern ScratchRing<Matrix> scratchMatrices;
void initScratchMatrices();
