// Geometry conventions: rotation signs and order, quaternion and matrix
// agreement, inverses, the scratch rings, boxes and planes.
#include <gtest/gtest.h>

#include "engine3d/geom/geometry.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

TEST(GeometryConventions, YawTurnsForwardTowardMinusXAndPitchTowardMinusY) {
  float a = 90 * kDegToRad;
  // Axis k of a matrix is where it sends +z, and axis i is where it sends +x, so reading one axis
  // shows the sign of the turn.
  EXPECT_VEC_NEAR(rotationY(a).k, Vector(-1, 0, 0), 1e-6f);
  EXPECT_VEC_NEAR(rotationX(a).k, Vector(0, -1, 0), 1e-6f);
  EXPECT_VEC_NEAR(rotationZ(a).i, Vector(0, 1, 0), 1e-6f);
  EXPECT_VEC_NEAR(Matrix::fromQuat(quatFromEuler(0, a, 0)).k, Vector(-1, 0, 0), 1e-6f);
  // Yaw and pitch read from a vector use the same signs as the rotations: looking down gives a
  // positive pitch.
  EXPECT_NEAR(Vector(-1, 0, 0).yaw() * kRadToDeg, 90, 1e-4f);
  EXPECT_NEAR(Vector(0, -1, 1).pitch() * kRadToDeg, 45, 1e-4f);
}

TEST(GeometryConventions, RollIsAppliedFirstThenPitchThenYaw) {
  float p = 0.3f, y = 1.1f, r = -0.7f;
  Matrix m = rotationMatrix(p, y, r);
  // a.mul(b) applies b first, so the innermost factor, roll, acts on a vector before pitch and
  // yaw.
  Matrix byHand = rotationY(y).mul(rotationX(p).mul(rotationZ(r)));
  EXPECT_TRUE(m.nearlyEquals(byHand));
  // Roll alone leaves the forward axis alone.
  Vector v(0.2f, -0.4f, 1.5f);
  EXPECT_VEC_NEAR(m.apply(v), rotationY(y).apply(rotationX(p).apply(rotationZ(r).apply(v))), 1e-5f);
}

TEST(GeometryConventions, EulerRoundTripsThroughQuatMatrixAndAngles) {
  struct Case { float p, y, r; };
  // Pitch stays short of 90 degrees, where yaw and roll turn about the same axis and can no longer
  // be told apart. The yaw of 200 checks an angle beyond the half turn.
  for (Case c : {Case{0, 0, 0}, Case{30, 45, 60}, Case{-80, 170, -120}, Case{89, -90, 10}, Case{-10, 200, 179}}) {
    float p = c.p * kDegToRad, y = c.y * kDegToRad, r = c.r * kDegToRad;
    Matrix fromQ = Matrix::fromQuat(quatFromEuler(p, y, r));
    Matrix direct = rotationMatrix(p, y, r);
    EXPECT_MAT_NEAR(fromQ, direct, 2e-6f) << c.p << " " << c.y << " " << c.r;
    EXPECT_NEAR(direct.k.pitch(), p, 1e-4f);
    // Angles are compared modulo a full turn: a yaw of 200 may be read back as -160, and the
    // remainder of -360 degrees is 0.
    float dy = std::remainder(direct.k.yaw() - y, kTwoPi);
    EXPECT_NEAR(dy, 0, 1e-4f);
    float dr = std::remainder(direct.roll() - r, kTwoPi);
    // The tolerance is wider for roll because at a pitch of 89 degrees it is read from components
    // scaled by cos(89), about 0.017, which magnifies rounding.
    EXPECT_NEAR(dr, 0, 2e-3f);
  }
}

TEST(GeometryConventions, QuatProductAndRotateAgreeWithMatrices) {
  Quat a = quatFromEuler(0.4f, -1.2f, 0.9f), b = quatFromEuler(-0.3f, 2.0f, 0.1f);
  // Quaternion products keep the matrix order: the right factor acts first.
  EXPECT_MAT_NEAR(Matrix::fromQuat(a.mul(b)), Matrix::fromQuat(a).mul(Matrix::fromQuat(b)), 2e-6f);
  Vector v(1, -2, 3);
  EXPECT_VEC_NEAR(a.rotate(v), Matrix::fromQuat(a).apply(v), 1e-5f);
}

TEST(GeometryConventions, QuatFromMatrixBranches) {
  struct Case { const char* name; Matrix m; };
  // A half turn has trace -1 and w = 0, so w cannot serve as the divisor. The conversion has to
  // start from the largest of x, y and z instead, and each of the three gets its own case.
  Case cases[] = {
      {"trace", rotationMatrix(0.2f, 0.5f, -0.3f)},
      {"x largest (180 about x)", rotationX(kPi)},
      {"y largest (180 about y)", rotationY(kPi)},
      {"z largest (180 about z)", rotationZ(kPi)},
  };
  for (const Case& c : cases) {
    Quat q = quatFromMatrix(c.m);
    EXPECT_MAT_NEAR(Matrix::fromQuat(q), c.m, 1e-5f) << c.name;
  }
  Quat q = quatFromMatrix(rotationX(kPi));
  // Compared by size only, as q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(q.x), 1, 1e-6f);
  EXPECT_NEAR(q.w, 0, 1e-6f);
  // Scaled axes give the same rotation; axis i is not read.
  Matrix m = rotationMatrix(0.3f, 0.8f, 0.2f);
  Matrix scaled{Vector(9, 9, 9), m.j.scaled(3), m.k.scaled(0.5f)};
  EXPECT_MAT_NEAR(Matrix::fromQuat(quatFromMatrix(scaled)), m, 1e-5f);
}

TEST(GeometryMatrix, InverseCofactorTransposeDeterminant) {
  Matrix m{{2, 0, 0}, {1, 3, 0}, {0, 1, 4}};
  // The matrix is triangular, so the determinant is the product of its diagonal: 2 * 3 * 4.
  EXPECT_FLOAT_EQ(m.determinant(), 24);
  Matrix inv = m.inverse();
  EXPECT_MAT_NEAR(m.mul(inv), Matrix(), 1e-6f);
  Matrix it = inv.transposed();
  // The cofactor matrix equals the determinant times the transposed inverse, hence the factor 24.
  EXPECT_MAT_NEAR(m.cofactor(), Matrix(it.i.scaled(24), it.j.scaled(24), it.k.scaled(24)), 1e-5f);
  Matrix t = m.transposed();
  EXPECT_EQ(t.i, Vector(2, 1, 0));
  // Singular: no error, non-finite values.
  Matrix s{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}};
  // Axis j is twice axis i, so the determinant is 0 and the division by it gives infinities or
  // NaN. Callers that may hold a flattened matrix have to check for that themselves.
  EXPECT_FALSE(std::isfinite(s.inverse().i.x) && std::isfinite(s.inverse().j.y));
}

TEST(GeometryRings, The65thResultReusesTheFirstSlot) {
  initScratchMatrices();
  initScratchTransforms();
  Matrix a = rotationX(0.5f);
  const Matrix* first = &a.mul(a);
  // The first product and these 63 fill the 64 slots, so the next result overwrites the first. A
  // result needed for longer must be copied out of the ring, not held by reference.
  for (int n = 1; n < 64; ++n) EXPECT_NE(&a.mul(a), first);
  EXPECT_EQ(&a.mul(a), first);
  Transform t;
  t.position = {1, 2, 3};
  const Transform* tFirst = &t.mul(t);
  for (int n = 1; n < 64; ++n) t.mul(t);
  // Products and inverses draw from the same transform ring, so both count toward the 64.
  EXPECT_EQ(&t.inverse(), tFirst);
  // A product of products stays valid.
  Transform u;
  u.matrix = rotationY(0.3f);
  u.position = {0, 1, 0};
  // The chain multiplies out to the identity, so the origin must come back to itself.
  const Transform& chain = u.mul(t).mul(t.inverse()).mul(u.inverse());
  EXPECT_VEC_NEAR(chain.apply({0, 0, 0}), Vector(0, 0, 0), 1e-5f);
}

TEST(GeometryTransform, ProductInverseLinesAndBoxes) {
  Transform a;
  a.matrix = rotationY(kHalfPi);
  a.position = {10, 0, 0};
  Transform b;
  b.matrix = Matrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2});
  b.position = {0, 0, 1};
  Vector p(1, 2, 3);
  EXPECT_VEC_NEAR(a.mul(b).apply(p), a.apply(b.apply(p)), 1e-5f);
  EXPECT_VEC_NEAR(a.inverse().apply(a.apply(p)), p, 1e-5f);
  LineSegment l = b.applyLine({{0, 0, 0}, {1, 0, 0}});
  // The origin of a line takes the whole transform, but its direction takes only the matrix.
  // Adding the position to it would bend the line.
  EXPECT_EQ(l.o, Vector(0, 0, 1));
  EXPECT_EQ(l.dir, Vector(2, 0, 0));
  Box box = a.applyBox(Box({-1, -1, -2}, {1, 1, 2}));
  // The quarter turn swaps the x and z extents: half size 2 along z becomes 2 along x, giving 10 -
  // 2 to 10 + 2.
  EXPECT_VEC_NEAR(box.min, Vector(8, -1, -1), 1e-5f);
  EXPECT_VEC_NEAR(box.max, Vector(12, 1, 1), 1e-5f);
}

TEST(GeometryBoxPlane, BoxesAndPlanes) {
  // A new box is empty: the first update sets both corners to that point, and until then it
  // overlaps nothing, as checked below.
  Box b;
  b.update({1, 2, 3});
  EXPECT_EQ(b.min, Vector(1, 2, 3));
  EXPECT_EQ(b.max, Vector(1, 2, 3));
  Box u({0, 0, 0}, {1, 1, 1});
  // Each bit of the index picks min or max on one axis: 5 is binary 101, so x and z are at max and
  // y at min.
  EXPECT_EQ(u.corner(5), Vector(1, 0, 1));
  EXPECT_TRUE(u.overlaps(Box({1, 0, 0}, {2, 1, 1}))); // shared face
  EXPECT_FALSE(u.overlaps(Box({1.01f, 0, 0}, {2, 1, 1})));
  EXPECT_FALSE(Box().overlaps(u));

  // The normal is (b - a) x (c - a), here z cross x = +y. Swapping the last two points would turn
  // the plane over.
  Plane floor = Plane::fromPoints({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  EXPECT_VEC_NEAR(floor.n, Vector(0, 1, 0), 1e-7f);
  LineSegment down{{0, 5, 0}, {0, -10, 0}};
  // The result is a fraction of the direction's length: 5 down out of 10.
  EXPECT_FLOAT_EQ(floor.lineT(down), 0.5f);
  // The line is not limited to its segment: it meets the plane at t = 4, giving (2 + 4, 4 - 4, 0).
  EXPECT_VEC_NEAR(floor.intersect({{2, 4, 0}, {1, -1, 0}}), Vector(6, 0, 0), 1e-6f);
  EXPECT_VEC_NEAR(floor.nearest({3, 7, -1}), Vector(3, 0, -1), 1e-6f);
  // A zero vector has no direction, and the result is NaN rather than zero, so test the length
  // first where it can be zero.
  EXPECT_TRUE(std::isnan(Vector().normalized().x));
}

} // namespace
