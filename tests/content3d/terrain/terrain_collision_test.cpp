// Terrain collision: swept spheres and rays against the bintree walk agree
// with testing every finest triangle of the grid; stop and slide through the
// world, picking, the box clip of the ray walk, the tree rebuilt before a
// collision, and the log line for a degenerate triangle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "content3d/terrain/terrain_collision.h"
#include "content3d/terrain/terrain_entity.h"
#include "engine3d/world/world.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "tests/engine3d/world/geom_expect.h"
#include "tests/support/run_module.h"
#include "tests/content3d/terrain/terrain_fixture.h"

namespace {

// Every finest triangle of the bintree (half a grid cell each), corners in
// terrain space as (apex, b, c).
void leaves(const TerrainData& d, int k, const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c,
            std::vector<TerrainVertex>& out) {
  // Indices run as in a binary heap: the halves of triangle k are 2k and 2k + 1, and an index past
  // the tree's entries is a leaf. Leaves are written depth first, three vertices at a time.
  if (k >= d.treeEntries()) {
    out.insert(out.end(), {a, b, c});
    return;
  }
  // The split point is the middle of the long side b-c and becomes the apex of both halves. The
  // integer halving is exact only while that side spans an even number of cells, so the recursion
  // has to end at half cells.
  const TerrainVertex m = d.vertexAt((b.gridX + c.gridX) / 2, (b.gridZ + c.gridZ) / 2);
  leaves(d, 2 * k, m, c, a, out);
  leaves(d, 2 * k + 1, m, a, b, out);
}

// The earliest contact over every finest triangle, in the drawn winding.
Collision bruteForce(const TerrainData& d, const LineSegment& s, float r, const Transform& w) {
  TerrainVertex v[4];
  d.cornerVertices(v);
  std::vector<TerrainVertex> all;
  // The two root triangles, 2 and 3, share the diagonal from corner 0 to corner 2 and have corners
  // 1 and 3 as apexes.
  leaves(d, 2, v[1], v[2], v[0], all);
  leaves(d, 3, v[3], v[0], v[2], all);
  Collision c;
  // One Collision goes through every call, so a later triangle counts only if it is met earlier.
  // The second and third corners are swapped because leaves() stores them against the drawn
  // winding.
  for (size_t n = 0; n < all.size(); n += 3)
    Collision::triangleCollide(c, s, r, w.apply(all[n].position()), w.apply(all[n + 2].position()),
                               w.apply(all[n + 1].position()));
  return c;
}

// A plateau with a hill on it: flat parts collapse into coarse triangles of
// no error, the hill needs the finest ones.
void plateauWithHill(Terrain& t) {
  const int s = t.getSize();
  for (int z = 0; z <= s; ++z)
    for (int x = 0; x <= s; ++x) {
      // On a grid of 16 the hill stands at (8, 5). A squared distance of 8 still gives 100 - 96 =
      // 4, while 9 gives -8 and is cut to 0, so the hill ends within three cells.
      const int dx = x - s / 2, dz = z - s / 3;
      const int bump = std::max(0, 100 - 12 * (dx * dx + dz * dz));
      t.setHeight(x, z, float(60 + bump) / 255.0f, false);
    }
}

TEST(TerrainCollision, SweepsAndRaysMatchEveryFinestTriangle) {
  Terrain bumpy(4), plateau(4);
  fillBumpy(bumpy, 21);
  plateauWithHill(plateau);
  Transform w;
  // With 16 cells the grid covers x from -10 to 22 and z from -5 to 27 in the world. The sweeps
  // below start up to two units outside that, so the borders are tried too.
  w.matrix = {{2, 0, 0}, {0, 8, 0}, {0, 0, 2}};
  w.position = {-10, 1, -5};
  uint32_t seed = 99;
  auto rnd = [&seed](float lo, float hi) {
    // The top 24 bits fit a float exactly, which keeps the fraction in [0, 1).
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
  };
  int hits = 0;
  for (Terrain* t : {&bumpy, &plateau})
    for (int n = 0; n < 150; ++n) {
      // Braces evaluate the calls from left to right; with parentheses the order, and so the test
      // data, could differ between compilers.
      const Vector from{rnd(-12, 24), rnd(6, 14), rnd(-7, 29)};
      const Vector to{from.x + rnd(-6, 6), rnd(-2, 8), from.z + rnd(-6, 6)};
      const LineSegment s{from, to.sub(from)};
      for (float r : {0.0f, 0.7f}) {
        Collision walk;
        const bool hit = t->collide(s, r, walk, w);
        const Collision all = bruteForce(t->data(), s, r, w);
        // A time of 1 means no contact, so the returned flag has to agree with the time of the
        // full search.
        ASSERT_EQ(hit, all.time < 1) << n << " r " << r;
        ASSERT_NEAR(walk.time, all.time, 1e-5f) << n << " r " << r;
        if (hit) {
          EXPECT_VEC_NEAR(walk.normal, all.normal, 5e-3f); // ties between a face and its edge
        }
        hits += hit;
      }
    }
  // Of 600 sweeps more than 100 must hit, or the comparison could pass on misses alone.
  EXPECT_GT(hits, 100);
}

TEST(TerrainCollision, ACollisionRebuildsTheTreeFirst) {
  Terrain t(3);
  t.setHeight(4, 4, 1, false);
  ASSERT_FALSE(t.data().treeValid());
  Collision c;
  Transform w;
  // The vertex at (4, 4) is 1 high, so a fall from 3 to 0 meets it after 2 of 3 units.
  EXPECT_TRUE(t.collide({{4, 3, 4}, {0, -3, 0}}, 0, c, w));
  EXPECT_TRUE(t.data().treeValid());
  EXPECT_NEAR(c.time, 2.0f / 3, 1e-6f);
}

TEST(TerrainCollision, SegmentBoxClipTakesTheFacesInTurn) {
  const Box box{{0, 0, 0}, {2, 1, 2}};
  struct Case {
    Vector o, d;
    bool hit;
  } cases[] = {
      {{1, 5, 1}, {0, -10, 0}, true},   // straight through
      {{1, 5, 1}, {0, -4, 0}, true},    // ends on the top face
      {{1, 5, 1}, {0, -3, 0}, false},   // stops above it
      {{-1, 0.5f, 1}, {4, 0, 0}, true}, // through the sides
      {{-1, 0.5f, 3}, {4, 0, 0}, false},
      {{-1, 0.5f, 1.5f}, {2, 0, 2}, false}, // passes the corner outside
      {{0.5f, 0.5f, 0.5f}, {0.1f, 0, 0}, true}, // inside
  };
  for (const Case& c : cases) EXPECT_EQ(segmentHitsBox({c.o, c.d}, box), c.hit) << c.o.x << "," << c.o.z;
}

class TerrainInWorld : public ::testing::Test {
protected:
  void SetUp() override {
    // The 64 cells are centred on the world origin, so grid vertex (32, 32) lies at x = z = 0 and
    // a stored height of 1 is 10 units high.
    ground.setLocalPosition({-32, 0, -32});
    ground.setLocalScale({1, 10, 1});
    ground.setCollisionType(2);
    ground.setPickMode(kMethodPolygons);
    mover.setCollisionType(1);
    world.add(&ground);
    world.add(&mover);
  }
  void moveFromTo(const Vector& from, const Vector& to) {
    mover.setWorldPosition(from);
    // The reset makes the sweep start at from; without it the jump from the previous resting place
    // would be swept as well.
    mover.reset();
    mover.setWorldPosition(to);
    world.update(1);
  }

  World world{nullptr};
  Terrain ground{6};
  Object mover;
};

TEST_F(TerrainInWorld, FallingOntoFlatGroundStopsOrSlides) {
  for (int z = 0; z <= 64; ++z)
    for (int x = 0; x <= 64; ++x) ground.setHeight(x, z, 51.0f / 255, false); // world height 2
  // Ground at 2 plus 1.001, about one unit for the mover's radius, which is left at its default
  // here.
  const float rest = 10 * (51.0f / 255) + 1.001f;
  struct Case {
    int response;
    Vector to, end;
  } cases[] = {
      {kResponseStop, {0, -5, 0}, {0, rest, 0}},
      {kResponseSlide, {0, -5, 0}, {0, rest, 0}},
      {kResponseSlide, {10, -5, 0}, {10, rest, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    // Pairs from the row before would otherwise stay, and the stop response would still be in
    // force while sliding is tested.
    world.clearCollisions();
    world.addCollisionPair(1, 2, kMethodPolygons, c.response);
    moveFromTo({0, 8, 0}, c.to);
    EXPECT_VEC_NEAR(mover.getWorldPosition(), c.end, 1e-3f) << c.response;
    ASSERT_EQ(mover.getCollisions().size(), 1u);
    EXPECT_EQ(mover.getCollisions()[0]->entity, &ground);
    EXPECT_VEC_NEAR(mover.getCollisions()[0]->collision.normal, Vector(0, 1, 0), 1e-5f);
  }
}

TEST_F(TerrainInWorld, SlidingOverHillsNeverSinksBelowTheSurface) {
  for (int z = 0; z <= 64; ++z)
    for (int x = 0; x <= 64; ++x)
      ground.setHeight(x, z, 0.5f + 0.3f * std::sin(float(x) / 5) * std::cos(float(z) / 7), false);
  world.addCollisionPair(1, 2, kMethodPolygons, kResponseSlide);
  mover.setRadius(0.5f);
  mover.setWorldPosition({-20, 12, -20});
  mover.reset();
  // Left alone, the mover would sink 80 units in these 40 steps, and its x and z would reach 20,
  // still inside the grid's edge at 32.
  for (int step = 0; step < 40; ++step) {
    mover.setWorldPosition(mover.getWorldPosition().add({1, -2, 1}));
    world.update(1);
    mover.reset();
    const Vector p = mover.getWorldPosition();
    // A sphere clear of the surface has its centre at least 0.5 above it, so 0.25 leaves half the
    // radius as slack.
    ASSERT_GT(p.y, ground.surfacePoint(p).y + 0.25f) << step;
  }
  EXPECT_GT(mover.getWorldPosition().x, -10); // it moved on over the ground
}

TEST_F(TerrainInWorld, PicksFindTheSurfaceAndSurfacePointsInterpolate) {
  ground.setHeight(32, 32, 128.0f / 255, false);
  PickResult r;
  EXPECT_EQ(world.pick({{0, 20, 0}, {0, -40, 0}}, 0, r), &ground);
  EXPECT_VEC_NEAR(r.point, Vector(0, 1280.0f / 255, 0), 1e-4f);
  EXPECT_VEC_NEAR(ground.surfacePoint({0, 50, 0}), Vector(0, 128.0f / 255 * 10, 0), 1e-5f);
  // Half a cell from the raised vertex towards a neighbour at 0 gives half of 128. The y passed in
  // is ignored, and a point off the grid gets height 0.
  EXPECT_VEC_NEAR(ground.surfacePoint({0.5f, -3, 0}), Vector(0.5f, 64.0f / 255 * 10, 0), 1e-5f);
  EXPECT_VEC_NEAR(ground.surfacePoint({500, 7, 500}), Vector(500, 0, 500), 1e-5f);
  EXPECT_EQ(world.pick({{40, 20, 40}, {0, -40, 0}}, 0, r), nullptr); // beyond the grid
}

TEST(TerrainCollision, CornersThatCoincideAreLoggedAndNeverHit) {
  torva::test::RecordingDebugger debugger;
  PlatformRuntime* p = createPlatformRuntime(nullptr, "", &debugger, 0);
  activePlatformRuntime = p;
  TerrainData d(2);
  const TerrainVertex a = d.vertexAt(0, 0), b = d.vertexAt(1, 0), c = d.vertexAt(0, 1);
  const Box query{{-1, -1, -1}, {2, 2, 2}};
  // The ray passes (0.2, 0.2), inside the half cell because 0.2 + 0.2 is below 1.
  const LineSegment s{{0.2f, 1, 0.2f}, {0, -2, 0}};
  Collision col;
  EXPECT_TRUE(sphereHitsExactTriangle(c, a, b, query, s, 0.1f, col, Transform()));
  EXPECT_TRUE(debugger.events.empty());
  Collision none;
  EXPECT_FALSE(sphereHitsExactTriangle(a, a, b, query, s, 0.1f, none, Transform()));
  EXPECT_EQ(debugger.events, (std::vector<std::string>{"log:OUCH!"}));
  EXPECT_EQ(none.time, 1);
  // The pointer is cleared before the runtime goes. The checks above are EXPECTs, which carry on
  // after a failure; an ASSERT would return early and leave the global runtime holding a dead
  // debugger.
  activePlatformRuntime = nullptr;
  destroyPlatformRuntime(p);
}

} // namespace
