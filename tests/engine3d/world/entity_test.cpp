// Entity hierarchy: stale bits, world transforms through parents, setters in
// world space, decomposition, re-parenting and destruction order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine3d/world/entity.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

std::vector<std::string> destroyed;

struct Logged : Entity {
  explicit Logged(const std::string& n) { setName(n); }
  ~Logged() override { destroyed.push_back(getName()); }
};

TEST(EntityTransforms, FreshEntityIsCleanAndCopyRebuildsFromPose) {
  Entity e;
  EXPECT_EQ(e.staleFlags(), 0u);
  EXPECT_EQ(e.getWorldTransform(), Transform());
  e.setLocalPosition({1, 2, 3});
  e.setLocalScale({2, 2, 2});
  Entity copy(e);
  EXPECT_EQ(copy.staleFlags(), 3u);
  EXPECT_EQ(copy.getWorldTransform().position, Vector(1, 2, 3));
  EXPECT_EQ(copy.getWorldTransform().matrix.i, Vector(2, 0, 0));
  EXPECT_EQ(copy.staleFlags(), 0u);
}

TEST(EntityTransforms, ChildChangesRebuildOnlyTheChild) {
  Entity parent, child;
  child.setParent(&parent);
  parent.getWorldTransform();
  child.getWorldTransform();
  child.setLocalPosition({0, 0, 5});
  EXPECT_EQ(parent.staleFlags(), 0u);
  EXPECT_EQ(child.staleFlags(), 3u);
  parent.getWorldTransform();
  EXPECT_EQ(child.staleFlags(), 3u);
  child.getWorldTransform();
  EXPECT_EQ(child.staleFlags(), 0u);
  // Moving the parent marks the whole clean subtree.
  parent.setLocalPosition({1, 0, 0});
  EXPECT_EQ(child.staleFlags() & Entity::kWorldStale, unsigned(Entity::kWorldStale));
  EXPECT_EQ(child.getWorldPosition(), Vector(1, 0, 5));
  // Re-parenting to the current parent changes nothing.
  child.setParent(&parent);
  EXPECT_EQ(child.staleFlags(), 0u);
  EXPECT_EQ(parent.getChildren().size(), 1u);
  child.setParent(nullptr);
}

TEST(EntityTransforms, ChildWorldPoseFollowsRotatedScaledParent) {
  Entity parent, child;
  parent.setLocalRotation(quatFromEuler(0, kHalfPi, 0)); // +z turns to -x
  parent.setLocalPosition({10, 0, 0});
  parent.setLocalScale({2, 1, 1});
  child.setParent(&parent);
  child.setLocalPosition({0, 0, 3});
  EXPECT_VEC_NEAR(child.getWorldPosition(), Vector(7, 0, 0), 1e-5f);
  // World scale multiplies along the chain, ignoring rotations: x by 2, not z.
  EXPECT_EQ(child.getWorldScale(), Vector(2, 1, 1));
  // World setters convert into the parent's space.
  child.setWorldPosition({10, 0, -4});
  EXPECT_VEC_NEAR(child.getLocalPosition(), Vector(-2, 0, 0), 1e-5f);
  EXPECT_VEC_NEAR(child.getWorldPosition(), Vector(10, 0, -4), 1e-5f);
  child.setWorldRotation(Quat());
  EXPECT_VEC_NEAR(Matrix::fromQuat(child.getWorldRotation()).k, Vector(0, 0, 1), 1e-6f);
  child.setWorldScale({4, 4, 4});
  EXPECT_EQ(child.getLocalScale(), Vector(2, 4, 4));
  child.setParent(nullptr);
}

TEST(EntityTransforms, SetWorldTransformDecomposesScaleAndRotation) {
  Entity e;
  Matrix r = rotationMatrix(0.3f, -0.8f, 0.5f);
  Transform t;
  t.matrix = {r.i.scaled(2), r.j.scaled(3), r.k.scaled(4)};
  t.position = {5, 6, 7};
  e.setWorldTransform(t);
  EXPECT_VEC_NEAR(e.getLocalScale(), Vector(2, 3, 4), 1e-5f);
  EXPECT_VEC_NEAR(e.getLocalPosition(), Vector(5, 6, 7), 1e-6f);
  EXPECT_MAT_NEAR(Matrix::fromQuat(e.getLocalRotation()), r, 1e-5f);
  // A skewed axis i counts only by its length: the rotation comes from j and k.
  t.matrix = {Vector(1, 1, 0), r.j, r.k};
  e.setWorldTransform(t);
  EXPECT_MAT_NEAR(Matrix::fromQuat(e.getLocalRotation()), r, 1e-5f);
  EXPECT_NEAR(e.getLocalScale().x, std::sqrt(2.0f), 1e-6f);
  // Under a parent, the world transform given back is the one asked for.
  Entity parent;
  parent.setLocalRotation(quatFromEuler(0.2f, 0.4f, 0));
  parent.setLocalPosition({1, 1, 1});
  e.setParent(&parent);
  Transform u;
  u.matrix = r;
  u.position = {3, 2, 1};
  e.setWorldTransform(u);
  EXPECT_MAT_NEAR(e.getWorldTransform().matrix, r, 1e-5f);
  EXPECT_VEC_NEAR(e.getWorldPosition(), Vector(3, 2, 1), 1e-5f);
  e.setParent(nullptr);
}

TEST(EntityLifecycle, ChildrenGoLastAttachedFirstEachAfterItsDescendants) {
  destroyed.clear();
  auto* root = new Logged("root");
  auto* a = new Logged("A");
  auto* b = new Logged("B");
  auto* c = new Logged("C");
  auto* b1 = new Logged("B1");
  a->setParent(root);
  b->setParent(root);
  c->setParent(root);
  b1->setParent(b);
  root->destroy();
  // Each logs as its own destruction starts; its children go after that.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"root", "C", "B", "B1", "A"}));
}

TEST(EntityLifecycle, DestroyingAChildLeavesTheParentsList) {
  Entity parent;
  auto* a = new Entity;
  auto* b = new Entity;
  a->setParent(&parent);
  b->setParent(&parent);
  a->destroy();
  ASSERT_EQ(parent.getChildren().size(), 1u);
  EXPECT_EQ(parent.getChildren()[0], b);
  b->setParent(nullptr);
  delete b;
}

} // namespace
