// The world without a display: registration by kind, collision rules, the
// swept-sphere update with stop and slide responses, picking and line of sight.
#include <gtest/gtest.h>

#include <memory>

#include "engine3d/world/engine_stats.h"
#include "engine3d/mesh/mesh_tree.h"
#include "engine3d/world/world.h"
#include "engine3d/world/object.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

// An obstacle with polygons: triangles in its own space, tested by the tree.
struct Polygons : Object {
  std::vector<Vector> v;
  std::vector<ColliderTriangle> t;
  std::unique_ptr<MeshCollider> tree;
  void quad(const Vector& a, const Vector& b, const Vector& c, const Vector& d) {
    int n = int(v.size());
    v.insert(v.end(), {a, b, c, d});
    t.push_back({nullptr, n, n + 1, n + 2, int(t.size())});
    t.push_back({nullptr, n, n + 2, n + 3, int(t.size())});
    tree = std::make_unique<MeshCollider>(v, t);
  }
  bool collide(const LineSegment& s, float r, Collision& c, const Transform& tf) override {
    return tree->collide(s, r, c, tf);
  }
};

// Large floor at y = 0 facing up.
void addFloor(Polygons& p) { p.quad({-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}); }
// Wall at x = w facing -x.
void addWallX(Polygons& p, float w) { p.quad({w, -100, 100}, {w, 100, 100}, {w, 100, -100}, {w, -100, -100}); }
// Wall at z = w facing -z.
void addWallZ(Polygons& p, float w) { p.quad({-100, 100, w}, {100, 100, w}, {100, -100, w}, {-100, -100, w}); }

struct WorldFixture : ::testing::Test {
  World world{nullptr};
  Object mover;
  Polygons obstacle;
  // The obstacle comes first: an object's own update empties its list, so one
  // updated after the mover would lose the record of being hit.
  void SetUp() override {
    mover.setCollisionType(1);
    obstacle.setCollisionType(2);
    world.add(&obstacle);
    world.add(&mover);
  }
  void moveFromTo(const Vector& from, const Vector& to) {
    mover.setWorldPosition(from);
    mover.reset();
    mover.setWorldPosition(to);
    world.update(1);
  }
};

TEST(WorldRegistration, ListsFollowKindsAndSettingsAtRegistration) {
  World w(nullptr);
  Object a, b;
  a.setCollisionType(3);
  EXPECT_TRUE(w.add(&a));
  EXPECT_FALSE(w.add(&a));
  EXPECT_EQ(w.getObjects().size(), 1u);
  EXPECT_EQ(w.getTypeSets().at(3).count(&a), 1u);
  // Pick mode set after registration only counts after re-registering.
  w.add(&b);
  b.setPickMode(1);
  EXPECT_TRUE(w.getPickables().empty());
  w.remove(&b);
  w.add(&b);
  EXPECT_EQ(w.getPickables(), (std::vector<Object*>{&b}));
  EXPECT_EQ(w.getObjects(), (std::vector<Object*>{&a, &b}));
  EXPECT_TRUE(w.remove(&a));
  EXPECT_FALSE(w.remove(&a));
  EXPECT_TRUE(w.getTypeSets().at(3).empty());
  // A second rule for the same pair replaces the first.
  w.addCollisionPair(1, 2, 1, 1);
  w.addCollisionPair(1, 2, 3, 2);
  EXPECT_EQ(w.getCollisionPairs().at(1).at(2).method, 3);
  EXPECT_EQ(w.getCollisionPairs().at(1).at(2).response, 2);
  w.clearCollisions();
  EXPECT_TRUE(w.getCollisionPairs().empty());
}

TEST_F(WorldFixture, FallingOntoAFloorStopsOrSlidesToTheSamePoint) {
  addFloor(obstacle);
  for (int response : {kResponseStop, kResponseSlide}) {
    world.clearCollisions();
    world.addCollisionPair(1, 2, kMethodPolygons, response);
    moveFromTo({0, 5, 0}, {0, -5, 0});
    EXPECT_VEC_NEAR(mover.getWorldPosition(), Vector(0, 1.001f, 0), 1e-5f) << response;
  }
}

TEST_F(WorldFixture, SlidingAlongTheFloorIsLimitedByTheRemainingTravel) {
  addFloor(obstacle);
  struct Case { int response; Vector end; };
  for (Case c : {Case{kResponseSlide, {10, 1.001f, 0}}, Case{kResponseSlideXZ, {9.999f, 1.001f, 0}}}) {
    world.clearCollisions();
    world.addCollisionPair(1, 2, kMethodPolygons, c.response);
    moveFromTo({0, 5, 0}, {10, -5, 0});
    EXPECT_VEC_NEAR(mover.getWorldPosition(), c.end, 1e-4f) << c.response;
    ASSERT_EQ(mover.getCollisions().size(), 1u);
    EXPECT_NEAR(mover.getCollisions()[0]->collision.time, 0.4f, 1e-6f);
  }
}

TEST_F(WorldFixture, BothPartiesRecordTheCollision) {
  addFloor(obstacle);
  world.addCollisionPair(1, 2, kMethodPolygons, kResponseStop);
  moveFromTo({0, 5, 0}, {0, -5, 0});
  ASSERT_EQ(mover.getCollisions().size(), 1u);
  ASSERT_EQ(obstacle.getCollisions().size(), 1u);
  const EntityCollision& m = *mover.getCollisions()[0];
  const EntityCollision& o = *obstacle.getCollisions()[0];
  EXPECT_EQ(m.entity, &obstacle);
  EXPECT_EQ(o.entity, &mover);
  EXPECT_VEC_NEAR(m.point, Vector(0, 0, 0), 1e-5f);
  EXPECT_EQ(m.point, o.point);
  EXPECT_EQ(m.collision.normal, o.collision.normal);
  EXPECT_EQ(m.collision.time, o.collision.time);
  EXPECT_GT(engineStats[kStatCollisionTriangles], 0);
  // The records last until the next update, which starts afresh.
  mover.reset();
  world.update(1);
  EXPECT_TRUE(mover.getCollisions().empty());
  EXPECT_TRUE(obstacle.getCollisions().empty());
}

TEST_F(WorldFixture, TinyMovesAreUndoneAndNoMoveRecordsNothing) {
  addFloor(obstacle);
  world.addCollisionPair(1, 2, kMethodPolygons, kResponseSlide);
  moveFromTo({0, 5, 0}, {1e-7f, 5, 0});
  EXPECT_EQ(mover.getWorldPosition(), Vector(0, 5, 0));
  moveFromTo({0, 5, 0}, {0, 5, 0});
  EXPECT_EQ(mover.getWorldPosition(), Vector(0, 5, 0));
  EXPECT_TRUE(mover.getCollisions().empty());
}

TEST_F(WorldFixture, IntoACornerEndsOnTheCreaseOfTheOffsetPlanes) {
  addWallX(obstacle, 5);
  addWallZ(obstacle, 5);
  world.addCollisionPair(1, 2, kMethodPolygons, kResponseSlide);
  moveFromTo({0, 0, 0}, {10, 0, 12});
  Vector p = mover.getWorldPosition();
  EXPECT_NEAR(p.x, 3.999f, 1e-4f);
  EXPECT_NEAR(p.z, 3.999f, 1e-4f);
}

TEST_F(WorldFixture, ParallelPlanesSendTheObjectBack) {
  // A gap just too narrow: touching the wall at x = 3, the slide drifts into
  // the facing wall, parallel to the first, and the move is undone.
  addWallX(obstacle, 3);
  obstacle.quad({0.9995f, 100, -100}, {0.9995f, 100, 100}, {0.9995f, -100, 100}, {0.9995f, -100, -100});
  world.addCollisionPair(1, 2, kMethodPolygons, kResponseSlide);
  moveFromTo({2, 0, 0}, {40, 0, 1});
  EXPECT_EQ(mover.getWorldPosition(), Vector(2, 0, 0));
  EXPECT_EQ(mover.getCollisions().size(), 2u);
}

TEST_F(WorldFixture, DestinationTypesAreTestedInAscendingOrder) {
  Object early, late; // equally far spheres of types 5 and 2
  early.setCollisionType(5);
  late.setCollisionType(2);
  early.setLocalPosition({0, 0, 10});
  late.setLocalPosition({0, 0, 10});
  early.reset();
  late.reset();
  world.remove(&obstacle);
  world.add(&early);
  world.add(&late);
  world.addCollisionPair(1, 5, kMethodSphere, kResponseStop);
  world.addCollisionPair(1, 2, kMethodSphere, kResponseStop);
  moveFromTo({0, 0, 0}, {0, 0, 20});
  ASSERT_EQ(mover.getCollisions().size(), 1u);
  EXPECT_EQ(mover.getCollisions()[0]->entity, &late);
  EXPECT_VEC_NEAR(mover.getWorldPosition(), Vector(0, 0, 7.999f), 1e-4f);
}

TEST(WorldHitTest, BoxesIgnoreScaleAndTurnNormalsBack) {
  Object box;
  Transform t;
  Matrix r = rotationY(kHalfPi);
  t.matrix = {r.i.scaled(10), r.j.scaled(10), r.k.scaled(10)};
  t.position = {0, 0, 20};
  Collision c;
  ASSERT_TRUE(World::hitTest({{0, 0, 0}, {0, 0, 40}}, 0, &box, t, kMethodBox, c));
  EXPECT_FLOAT_EQ(c.time, 19.0f / 40); // the unscaled box: 1 in front of its centre
  EXPECT_VEC_NEAR(c.normal, Vector(0, 0, -1), 1e-5f);
  Collision none;
  EXPECT_FALSE(World::hitTest({{0, 0, 0}, {0, 0, 40}}, 0, &box, t, 7, none));
}

TEST(WorldPick, NearestWinsAndMissesLeaveTheRecord) {
  World w(nullptr);
  Object far, nearer;
  far.setPickMode(kMethodSphere);
  nearer.setPickMode(kMethodSphere);
  far.setRadius(0.5f);
  nearer.setRadius(0.5f);
  far.setLocalPosition({0, 0, 7});
  nearer.setLocalPosition({0, 0, 3});
  w.add(&far);
  w.add(&nearer);
  PickResult r;
  EXPECT_EQ(w.pick({{0, 0, 0}, {0, 0, 10}}, 0, r), &nearer);
  EXPECT_NEAR(r.collision.time, 0.25f, 1e-6f);
  EXPECT_VEC_NEAR(r.point, Vector(0, 0, 2.5f), 1e-5f);
  // A miss reports none and leaves the rest of the record.
  r.collision.time = 1;
  EXPECT_EQ(w.pick({{5, 0, 0}, {0, 0, 10}}, 0, r), nullptr);
  EXPECT_EQ(r.entity, nullptr);
  EXPECT_VEC_NEAR(r.point, Vector(0, 0, 2.5f), 1e-5f);

  // A polygon pick names the triangle; a sphere pick after it keeps that.
  Polygons wall;
  addWallZ(wall, 20);
  for (auto& t : wall.t) t.surface = reinterpret_cast<MeshSurface*>(0x80);
  wall.tree = std::make_unique<MeshCollider>(wall.v, wall.t);
  wall.setPickMode(kMethodPolygons);
  w.add(&wall);
  r.collision.time = 1;
  EXPECT_EQ(w.pick({{1, 1, 0}, {0, 0, 30}}, 0, r), &wall);
  EXPECT_EQ(r.collision.surface, reinterpret_cast<MeshSurface*>(0x80));
  uint32_t tri = r.collision.triangle;
  EXPECT_LT(tri, 2u);
  r.collision.time = 1;
  EXPECT_EQ(w.pick({{0, 0, 0}, {0, 0, 10}}, 0, r), &nearer);
  EXPECT_EQ(r.collision.surface, reinterpret_cast<MeshSurface*>(0x80));
  EXPECT_EQ(r.collision.triangle, tri);
}

TEST(WorldPick, OnlyPickableObscurersOtherThanTheEndsBlockSight) {
  World w(nullptr);
  Object src, dst, blocker, ghost;
  dst.setLocalPosition({0, 0, 10});
  blocker.setLocalPosition({0, 0, 5});
  ghost.setLocalPosition({0, 0, 5});
  for (Object* o : {&src, &dst}) o->setPickMode(kMethodSphere), o->setObscurer(true);
  ghost.setObscurer(true); // not pickable
  blocker.setPickMode(kMethodSphere);
  w.add(&src);
  w.add(&dst);
  w.add(&ghost);
  w.add(&blocker);
  EXPECT_TRUE(w.canSee(&src, &dst)); // the blocker is not an obscurer
  w.remove(&blocker);
  blocker.setObscurer(true);
  w.add(&blocker);
  EXPECT_FALSE(w.canSee(&src, &dst));
}

} // namespace
