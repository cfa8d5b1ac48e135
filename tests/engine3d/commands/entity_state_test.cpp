// Entity state through the commands: positions in both spaces, rotations in
// degrees, turning about own and world axes, re-parenting with and without
// keeping the world pose, the hierarchy queries and the TForm commands.
#include <cmath>

#include "tests/engine3d/commands/commands3d_fixture.h"

namespace {

using commands3d_test::arg;
using commands3d_test::take;

class EntityState : public commands3d_test::Commands3DTest {
protected:
  float yaw(int e, int global = 0) { return call<float(int, int)>("EntityYaw", e, global); }
  float pitch(int e, int global = 0) { return call<float(int, int)>("EntityPitch", e, global); }
  float roll(int e, int global = 0) { return call<float(int, int)>("EntityRoll", e, global); }
  void turn(int e, float p, float y, float r, int global) {
    call<void(int, float, float, float, int)>("TurnEntity", e, p, y, r, global);
  }
  void parent(int e, int p, int global) { call<void(int, int, int)>("EntityParent", e, p, global); }
  void tformPoint(float x, float y, float z, int src, int dst) {
    call<void(float, float, float, int, int)>("TFormPoint", x, y, z, src, dst);
  }
  Vector tformed() {
    return {call<float()>("TFormedX"), call<float()>("TFormedY"), call<float()>("TFormedZ")};
  }
};

constexpr float kEps = 1e-4f;

TEST_F(EntityState, PositionInParentAndWorldSpace) {
  int p = pivot();
  position(p, 10, 0, 0);
  call<void(int, float, float, float, int)>("ScaleEntity", p, 2, 2, 2, 0);
  int c = pivot(p);
  position(c, 1, 2, 3);
  EXPECT_FLOAT_EQ(entityX(c), 1);
  EXPECT_FLOAT_EQ(entityX(c, 1), 12);
  EXPECT_FLOAT_EQ(entityY(c, 1), 4);
  position(c, 0, 0, 0, 1);
  EXPECT_FLOAT_EQ(entityX(c), -5);
  call<void(int, float, float, float, int)>("TranslateEntity", c, 2, 0, 0, 1);
  EXPECT_NEAR(entityX(c, 1), 2, kEps);
  EXPECT_NEAR(call<float(int, int)>("EntityDistance", c, p), 8, kEps);
}

TEST_F(EntityState, RotationsAreDegrees) {
  int e = pivot();
  rotate(e, 30, 90, 0);
  EXPECT_NEAR(pitch(e), 30, kEps);
  EXPECT_NEAR(yaw(e), 90, kEps);
  rotate(e, 0, 0, 45);
  EXPECT_NEAR(roll(e), 45, kEps);
  // The element of the world matrix: yaw 90 turns the k axis to -x.
  rotate(e, 0, 90, 0);
  EXPECT_NEAR(call<float(int, int, int)>("GetMatElement", e, 2, 0), -1, kEps);
  position(e, 7, 8, 9);
  EXPECT_FLOAT_EQ(call<float(int, int, int)>("GetMatElement", e, 3, 2), 9);
  // Moving along its own z goes along the parent's -x.
  position(e, 0, 0, 0);
  call<void(int, float, float, float)>("MoveEntity", e, 0, 0, 1);
  EXPECT_NEAR(entityX(e), -1, kEps);
  EXPECT_NEAR(entityZ(e), 0, kEps);
  EXPECT_NEAR(call<float(float, float, float)>("VectorYaw", -1, 0, 0), 90, kEps);
  EXPECT_NEAR(call<float(float, float, float)>("VectorPitch", 0, -1, 0), 90, kEps);
}

// Pitched 90 (facing down), a local yaw of 90 turns about the entity's own y
// (the world's z) and makes it face -x; a global one turns about the world's
// y and leaves it facing down with its x axis swung to +z.
TEST_F(EntityState, TurnAboutOwnOrWorldAxes) {
  int local = pivot(), global = pivot();
  for (int e : {local, global}) rotate(e, 90, 0, 0);
  turn(local, 0, 90, 0, 0);
  turn(global, 0, 90, 0, 1);
  auto element = [&](int e, int row, int column) {
    return call<float(int, int, int)>("GetMatElement", e, row, column);
  };
  EXPECT_NEAR(element(local, 2, 0), -1, kEps);
  EXPECT_NEAR(pitch(local, 1), 0, 1e-3f);
  EXPECT_NEAR(yaw(local, 1), 90, 1e-3f);
  EXPECT_NEAR(element(global, 2, 1), -1, kEps);
  EXPECT_NEAR(element(global, 0, 2), 1, kEps);
}

TEST_F(EntityState, ParentingKeepsWorldOrLocalPose) {
  int a = pivot(), b = pivot(), p = pivot();
  position(p, 5, 0, 0);
  rotate(p, 0, 90, 0);
  for (int e : {a, b}) position(e, 1, 2, 3);
  parent(a, p, 1);
  parent(b, p, 0);
  EXPECT_NEAR(entityX(a, 1), 1, kEps);
  EXPECT_NEAR(entityZ(a, 1), 3, kEps);
  EXPECT_NEAR(entityX(b), 1, kEps);
  EXPECT_NEAR(entityZ(b), 3, kEps);
  EXPECT_NEAR(entityX(b, 1), 2, kEps); // (1, 2, 3) yawed 90: (-3, 2, 1), plus (5, 0, 0)
  EXPECT_NEAR(entityZ(b, 1), 1, kEps);
  EXPECT_EQ(call<int(int)>("GetParent", a), p);
  EXPECT_EQ(call<int(int)>("CountChildren", p), 2);
  EXPECT_EQ(call<int(int, int)>("GetChild", p, 1), a);
  // Back to no parent with the world pose kept.
  parent(b, 0, 1);
  EXPECT_EQ(call<int(int)>("GetParent", b), 0);
  EXPECT_NEAR(entityX(b), 2, kEps);
}

// A parent inside the entity's own subtree would loop the hierarchy: ignored.
TEST_F(EntityState, ParentingIntoOwnSubtreeIsIgnored) {
  int root = pivot(), child = pivot(root), grandchild = pivot(child);
  parent(root, grandchild, 1);
  parent(root, root, 0);
  EXPECT_EQ(call<int(int)>("GetParent", root), 0);
  EXPECT_EQ(call<int(int)>("GetParent", grandchild), child);
  call<void(int, int, int)>("ClearWorld", 1, 1, 1);
  expectError([&] { entityX(grandchild); }, "Entity does not exist");
}

TEST_F(EntityState, NamesAndFindChild) {
  int root = pivot(), a = pivot(root), b = pivot(a);
  call<void(int, RuntimeString*)>("NameEntity", root, arg("root"));
  call<void(int, RuntimeString*)>("NameEntity", b, arg("Hand"));
  EXPECT_EQ(take(call<RuntimeString*(int)>("EntityName", b)), "Hand");
  EXPECT_EQ(call<int(int, RuntimeString*)>("FindChild", root, arg("Hand")), b);
  EXPECT_EQ(call<int(int, RuntimeString*)>("FindChild", root, arg("hand")), 0);
  EXPECT_EQ(call<int(int, RuntimeString*)>("FindChild", root, arg("root")), root);
  EXPECT_EQ(call<int(int, RuntimeString*)>("FindChild", a, arg("root")), 0);
}

TEST_F(EntityState, TFormBetweenSpaces) {
  int e = pivot();
  position(e, 1, 0, 0);
  rotate(e, 0, 90, 0);
  tformPoint(0, 0, 1, e, 0);
  EXPECT_TRUE(tformed().nearlyEquals({0, 0, 0})) << tformed().x;
  tformPoint(0, 0, 0, 0, e);
  Vector v = tformed();
  EXPECT_NEAR(v.x, 0, kEps);
  EXPECT_NEAR(v.z, 1, kEps);
  call<void(float, float, float, int, int)>("TFormVector", 0, 0, 2, e, 0);
  EXPECT_NEAR(tformed().x, -2, kEps);
  call<void(float, float, float, int, int)>("TFormNormal", 0, 0, 2, e, 0);
  EXPECT_NEAR(tformed().x, -1, kEps);
  call<void(float, float, float, int, int)>("TFormNormal", 0, 0, 0, 0, 0);
  EXPECT_TRUE(std::isnan(tformed().x));
}

TEST_F(EntityState, DeltaYawAndPointing) {
  int e = pivot(), left = pivot(), right = pivot();
  position(left, -5, 0, 0);
  position(right, 5, 0, 0);
  EXPECT_NEAR(call<float(int, int)>("DeltaYaw", e, left), 90, kEps);
  EXPECT_NEAR(call<float(int, int)>("DeltaYaw", e, right), -90, kEps);
  call<void(int, int, float)>("PointEntity", e, left, 0);
  EXPECT_NEAR(yaw(e, 1), 90, kEps);
  // Align the k axis with +x; opposite vectors turn about the next axis.
  call<void(int, float, float, float, int, float)>("AlignToVector", e, 1, 0, 0, 3, 1);
  EXPECT_NEAR(yaw(e, 1), -90, 1e-3f);
  call<void(int, float, float, float, int, float)>("AlignToVector", e, 0, 0, 0, 3, 1); // no change
  EXPECT_NEAR(yaw(e, 1), -90, 1e-3f);
}

TEST_F(EntityState, HideShowCopyAndFree) {
  int c = cube();
  call<void(int, int, int)>("EntityPickMode", c, 2, 1);
  position(c, 0, 0, 5);
  auto pick = [&] {
    return call<int(float, float, float, float, float, float, float)>("LinePick", 0, 0, 0, 0, 0, 10, 0);
  };
  EXPECT_EQ(pick(), c);
  call<void(int)>("HideEntity", c);
  EXPECT_EQ(pick(), 0);
  call<void(int)>("ShowEntity", c);
  EXPECT_EQ(pick(), c);
  int copy = call<int(int, int)>("CopyEntity", c, 0);
  ASSERT_NE(copy, 0);
  EXPECT_EQ(call<int(int)>("CountSurfaces", copy), 1);
  call<void(int)>("FreeEntity", c);
  EXPECT_EQ(pick(), copy); // the copy keeps the shared mesh and the pick mode
  expectError([&] { call<void(int)>("FreeEntity", c); }, "Entity does not exist");
}

} // namespace
