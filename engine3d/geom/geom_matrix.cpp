// Matrix products and inverses in the scratch ring, rotations about the axes.
#include "engine3d/geom/geom_matrix.h"

#include <cmath>

// Computes matrix products, inverses and transposes into slots of one shared ring, and builds axis
// rotations by value. Each ring method reads its operands before it writes its slot, because an
// operand may itself occupy that slot. roll and rotationMatrix chain these products but return
// plain values, so their callers hold no slot.
ScratchRing<Matrix> scratchMatrices;

void initScratchMatrices() { scratchMatrices.reset(); }

const Matrix& Matrix::mul(const Matrix& b) const {
  Matrix& r = scratchMatrices.take();
  Vector ri = apply(b.i), rj = apply(b.j), rk = apply(b.k); // b may be a ring slot
  r = {ri, rj, rk};
  return r;
}

const Matrix& Matrix::inverse() const {
  Vector jk = j.cross(k), ki = k.cross(i), ij = i.cross(j);
  float det = determinant();
  Matrix& r = scratchMatrices.take();
  // The cross products are the rows of the inverse before division, so their components are dealt
  // out across the three axes.
  r.i = Vector(jk.x, ki.x, ij.x).scaled(1.0f / det);
  r.j = Vector(jk.y, ki.y, ij.y).scaled(1.0f / det);
  r.k = Vector(jk.z, ki.z, ij.z).scaled(1.0f / det);
  return r;
}

const Matrix& Matrix::cofactor() const {
  Vector jk = j.cross(k), ki = k.cross(i), ij = i.cross(j);
  Matrix& r = scratchMatrices.take();
  r = {jk, ki, ij};
  return r;
}

const Matrix& Matrix::transposed() const {
  Matrix t{{i.x, j.x, k.x}, {i.y, j.y, k.y}, {i.z, j.z, k.z}};
  Matrix& r = scratchMatrices.take();
  r = t;
  return r;
}

float Matrix::roll() const {
  float p = k.pitch(), y = k.yaw();
  // With yaw and then pitch undone only the roll is left, so m.i is (cos roll, sin roll, 0).
  Matrix m = rotationX(-p).mul(rotationY(-y)).mul(*this);
  return std::atan2(m.i.y, m.i.x);
}

Matrix rotationX(float a) {
  float c = std::cos(a), s = std::sin(a);
  return {{1, 0, 0}, {0, c, s}, {0, -s, c}};
}

Matrix rotationY(float a) {
  float c = std::cos(a), s = std::sin(a);
  return {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
}

Matrix rotationZ(float a) {
  float c = std::cos(a), s = std::sin(a);
  return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
}

Matrix rotationMatrix(float pitch, float yaw, float roll) {
  return rotationY(yaw).mul(rotationX(pitch)).mul(rotationZ(roll));
}
