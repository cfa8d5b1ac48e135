// Terrain rendering through a world over a recording device: the root
// triangles of flat ground, refinement that follows the eye, the triangle
// budget, a crack-free and complete triangulation, frustum culling, morphing,
// shading, height changes, and a terrain without a device mesh.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "engine3d/engine_stats.h"
#include "tests/engine3d/geom_expect.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

class TerrainRender : public TerrainScene {
protected:
  void TearDown() override {
    if (terrain) world->remove(terrain.get());
    terrain.reset();
    TerrainScene::TearDown();
  }
  Terrain& make(int shift) {
    terrain = std::make_unique<Terrain>(shift);
    world->add(terrain.get());
    return *terrain;
  }
  // The mesh's vertices as far as the drawn triangles use them.
  std::vector<DeviceVertex> usedVertices(int triangles) const {
    const DeviceMesh* m = terrain->data().getDeviceMesh();
    int top = -1;
    for (int n = 0; n < 3 * triangles; ++n) top = std::max(top, int(m->indices()[n]));
    return {m->vertices(), m->vertices() + top + 1};
  }

  std::unique_ptr<Terrain> terrain;
};

float area(const DrawnTriangle& t) { return t.p[1].sub(t.p[0]).cross(t.p[2].sub(t.p[0])).length() / 2; }

TEST_F(TerrainRender, FlatGroundDrawsTheTwoRootsOnTheFourCorners) {
  Terrain& t = make(6);
  lookDownFrom({8, 5, 8});
  const auto tris = frame(t);
  ASSERT_EQ(tris.size(), 2u);
  for (const DrawnTriangle& tri : tris) {
    EXPECT_FLOAT_EQ(area(tri), 64 * 64 / 2);
    // Drawn as (apex, c, b): counter-clockwise seen from above.
    EXPECT_GT(tri.p[1].sub(tri.p[0]).cross(tri.p[2].sub(tri.p[0])).y, 0);
  }
  for (const DeviceVertex& v : usedVertices(2)) {
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(Vector(v.nx, v.ny, v.nz), Vector(0, 1, 0));
    EXPECT_EQ(v.u0, v.x);
    EXPECT_EQ(v.v0, 64 - v.z);
    EXPECT_EQ(v.u1, v.u0);
    EXPECT_EQ(v.v1, v.v0);
  }
  EXPECT_TRUE(allNodesFree());
}

TEST_F(TerrainRender, ADetailOfTwoKeepsTheRootsOnCornersOfTheOriginsHeight) {
  Terrain& t = make(5);
  fillBumpy(t, 3);
  t.setHeight(0, 0, 0.5f, false);
  t.setDetail(2, false);
  lookDownFrom({4, 3, 4});
  const auto tris = frame(t);
  ASSERT_EQ(tris.size(), 2u);
  for (const DrawnTriangle& tri : tris)
    for (const Vector& p : tri.p) EXPECT_FLOAT_EQ(p.y, 127.0f / 255);
}

// A detail beyond what 16-bit vertex indices can address asks for no more pool
// or mesh than they can; the terrain then renders as fully as its grid allows.
TEST_F(TerrainRender, ADetailBeyondTheVertexLimitIsHeldToIt) {
  Terrain& t = make(4);
  fillBumpy(t, 7);
  lookDownFrom({8, 3, 8});
  t.setDetail(5000, false); // more than the 512 finest triangles of this grid
  const size_t whole = frame(t).size();
  for (int detail : {0x40000000, 0x7fffffff}) {
    SCOPED_TRACE(detail);
    t.setDetail(detail, false);
    EXPECT_EQ(t.data().getDetail(), detail);
    EXPECT_EQ(t.data().meshVertexCapacity(), kMaxTerrainVertices);
    ASSERT_NE(t.data().getDeviceMesh(), nullptr);
    EXPECT_EQ(frame(t).size(), whole);
    EXPECT_TRUE(allNodesFree());
  }
}

// The terrain stands away from the origin: the eye is carried into its space.
TEST_F(TerrainRender, RefinesMoreNearTheEyeThanFarAway) {
  Terrain& t = make(6);
  fillBumpy(t, 11);
  t.setLocalPosition({100, -2, 100});
  t.setDetail(800, false);
  lookDownFrom({104, 1, 104});
  const auto tris = frame(t);
  int nearCount = 0, farCount = 0;
  for (const DrawnTriangle& tri : tris) {
    const Vector c = tri.centroid();
    nearCount += c.x < 32 && c.z < 32;
    farCount += c.x >= 32 && c.z >= 32;
  }
  EXPECT_GT(nearCount, 8 * farCount) << nearCount << " near, " << farCount << " far";
  EXPECT_GT(farCount, 0);
}

TEST_F(TerrainRender, TheBudgetBoundsTheTrianglesAndTheMarksFollow) {
  Terrain& t = make(6);
  fillBumpy(t, 5);
  lookDownFrom({20, 4, 40});
  // One forced chain of splits adds at most two triangles per bintree level.
  const int overshoot = 2 * (2 * 6 + 1) + 2;
  for (int detail : {10, 100, 1000, 5000}) {
    t.setDetail(detail, false);
    const auto tris = frame(t);
    EXPECT_GE(int(tris.size()), detail) << detail;
    EXPECT_LE(int(tris.size()), detail + overshoot) << detail;
    EXPECT_GE(engineStats[kStatTerrainTriangles], float(tris.size()));
    EXPECT_LE(int(usedVertices(int(tris.size())).size()), int(engineStats[kStatTerrainVertices]));
    EXPECT_TRUE(allNodesFree());
  }
  // A second frame of the same view takes no new nodes and keeps its mesh.
  const int nodes = terrainState().nodeCapacity();
  DeviceMesh* mesh = t.data().getDeviceMesh();
  frame(t);
  EXPECT_EQ(terrainState().nodeCapacity(), nodes);
  EXPECT_EQ(t.data().getDeviceMesh(), mesh);
  const size_t meshes = device->meshCount();
  t.setDetail(300, false);
  EXPECT_NE(t.data().getDeviceMesh(), nullptr);
  EXPECT_EQ(device->meshCount(), meshes);
  EXPECT_EQ(t.data().meshVertexCapacity(), 332);
}

// In full view every interior edge is shared by exactly two drawn triangles
// (no crack, no T-junction), boundary edges belong to one, and the triangles
// cover the square once.
TEST_F(TerrainRender, TheTriangulationIsCrackFreeAndCoversTheGrid) {
  Terrain& t = make(5);
  fillBumpy(t, 9);
  t.setDetail(700, false);
  lookDownFrom({3, 2, 27});
  const auto tris = frame(t);
  using Point = std::pair<int, int>;
  std::map<std::pair<Point, Point>, int> edges;
  float total = 0;
  for (const DrawnTriangle& tri : tris) {
    DrawnTriangle flat = tri;
    for (Vector& p : flat.p) p.y = 0;
    total += area(flat);
    for (int k = 0; k < 3; ++k) {
      Point a{int(tri.p[k].x), int(tri.p[k].z)}, b{int(tri.p[(k + 1) % 3].x), int(tri.p[(k + 1) % 3].z)};
      ++edges[a < b ? std::pair{a, b} : std::pair{b, a}];
    }
  }
  EXPECT_FLOAT_EQ(total, 32 * 32);
  for (const auto& [e, count] : edges) {
    const auto [a, b] = e;
    const bool boundary = (a.first == b.first && (a.first == 0 || a.first == 32)) ||
                          (a.second == b.second && (a.second == 0 || a.second == 32));
    ASSERT_EQ(count, boundary ? 1 : 2) << a.first << "," << a.second << " - " << b.first << "," << b.second;
  }
}

TEST_F(TerrainRender, TrianglesOutsideTheViewAreCulled) {
  Terrain& t = make(6);
  fillBumpy(t, 2);
  lookDownFrom({8, 2, 8});
  camera.setZoom(1); // 90 degrees: about 4 x 4 cells of ground in view
  const auto tris = frame(t);
  ASSERT_FALSE(tris.empty());
  for (const DrawnTriangle& tri : tris) {
    float minX = 1e9f, minZ = 1e9f;
    for (const Vector& p : tri.p) minX = std::min(minX, p.x), minZ = std::min(minZ, p.z);
    ASSERT_LT(minX, 20);
    ASSERT_LT(minZ, 20);
  }
  // Looking up, nothing of the ground below is in view.
  camera.setLocalRotation(quatPitch(-kHalfPi));
  EXPECT_TRUE(frame(t).empty());
  EXPECT_TRUE(allNodesFree());
}

TEST_F(TerrainRender, MorphingMovesOnlyTheNewestVerticesTowardsTheirParentEdge) {
  Terrain& t = make(6);
  fillBumpy(t, 4);
  t.setDetail(600, false);
  lookDownFrom({30, 3, 30});
  const size_t count = frame(t).size();
  const std::vector<DeviceVertex> plain = usedVertices(int(count));
  t.setDetail(600, true);
  ASSERT_EQ(frame(t).size(), count);
  const std::vector<DeviceVertex> morphed = usedVertices(int(count));
  ASSERT_EQ(morphed.size(), plain.size());
  size_t first = plain.size();
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(morphed[i].x, plain[i].x);
    EXPECT_EQ(morphed[i].z, plain[i].z);
    if (morphed[i].y != plain[i].y && first == plain.size()) first = i;
  }
  ASSERT_LT(first, plain.size());
  EXPECT_GT(first, plain.size() / 2);
  for (size_t i = first; i < plain.size(); ++i) EXPECT_NE(morphed[i].y, plain[i].y) << i;
}

TEST_F(TerrainRender, ShadingGivesTheGridsNormals) {
  Terrain& t = make(4);
  fillBumpy(t, 6);
  t.setShading(true);
  t.setDetail(200, false);
  lookDownFrom({8, 3, 8});
  const size_t count = frame(t).size();
  int tilted = 0;
  for (const DeviceVertex& v : usedVertices(int(count))) {
    const Vector n{v.nx, v.ny, v.nz};
    EXPECT_NEAR(n.length(), 1, 1e-5f);
    EXPECT_VEC_NEAR(n, t.data().shadingNormal(int(v.x), int(v.z)), 1e-6f);
    tilted += n.y < 0.999f;
  }
  EXPECT_GT(tilted, 0);
}

TEST_F(TerrainRender, HeightChangesRefineTheNextFrameWithOrWithoutRealTime) {
  for (bool realtime : {true, false}) {
    Terrain& t = make(6);
    lookDownFrom({32, 4, 32});
    ASSERT_EQ(frame(t).size(), 2u);
    t.setHeight(20, 30, 1, realtime);
    EXPECT_EQ(t.data().treeValid(), realtime);
    const auto tris = frame(t);
    EXPECT_GT(tris.size(), 2u) << realtime;
    bool peak = false;
    for (const DrawnTriangle& tri : tris)
      for (const Vector& p : tri.p) peak |= p == Vector(20, 1, 30);
    EXPECT_TRUE(peak) << realtime;
    world->remove(terrain.get());
  }
}

// A real-time change on column 0 refines around the point as passed: column
// 64, which reads the same height through the wrap, stays as it was. A change
// passed at x = 64 does the opposite, and a change that rebuilds the tree
// refines along both columns.
TEST_F(TerrainRender, RealTimeChangesAtAnEdgeRefineAroundThePointAsPassed) {
  struct Case {
    int x;
    bool realtime;
    bool nearPeak, farPeak; // drawn vertices (0, 1, 32), (64, 1, 32)
    size_t triangles;
  };
  const Case cases[] = {
      {0, true, true, false, 47},
      {64, true, false, true, 47},
      {0, false, true, true, 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << (c.realtime ? ", real time" : ", rebuilt"));
    Terrain& t = make(6);
    t.setDetail(400, false);
    lookDownFrom({32, 4, 32});
    ASSERT_EQ(frame(t).size(), 2u);
    t.setHeight(c.x, 32, 1, c.realtime);
    const auto tris = frame(t);
    bool nearPeak = false, farPeak = false;
    for (const DrawnTriangle& tri : tris)
      for (const Vector& p : tri.p) {
        nearPeak |= p == Vector(0, 1, 32);
        farPeak |= p == Vector(64, 1, 32);
      }
    EXPECT_EQ(nearPeak, c.nearPeak);
    EXPECT_EQ(farPeak, c.farPeak);
    EXPECT_EQ(tris.size(), c.triangles);
    world->remove(terrain.get());
  }
}

TEST_F(TerrainRender, WithoutADeviceMeshNothingIsDrawn) {
  activeGraphicsDevice = nullptr;
  Terrain& t = make(5);
  activeGraphicsDevice = device.get();
  fillBumpy(t, 1);
  lookDownFrom({8, 3, 8});
  EXPECT_EQ(t.data().getDeviceMesh(), nullptr);
  EXPECT_TRUE(frame(t).empty());
  EXPECT_TRUE(t.queueEmpty(Model::kOpaque));
  EXPECT_TRUE(allNodesFree());
}

} // namespace
