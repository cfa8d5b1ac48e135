// The terrain grid and its error tree: sizes and their errors, wrapping height
// access, error bytes, and the real-time tree update against a full rebuild.
#include <gtest/gtest.h>

#include <string>

#include "content3d/terrain_data.h"
#include "content3d/terrain_entity.h"
#include "content3d/terrain_loading.h"
#include "runtime/errors.h"
#include "tests/engine3d/geom_expect.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

std::string errorOf(int size) {
  try {
    delete createTerrain(size);
  } catch (const tvEx& e) {
    return e.message ? e.message : "";
  }
  return "";
}

TEST(TerrainSize, PowersOfTwoAreAcceptedAndOthersRaiseInEveryMode) {
  for (int size : {1, 2, 64, 256}) {
    Terrain* t = createTerrain(size);
    EXPECT_EQ(t->getSize(), size);
    EXPECT_EQ(t->data().getDetail(), 2000);
    EXPECT_TRUE(t->asTerrain() == t && t->asModel() == t);
    delete t;
  }
  for (int size : {0, -4, 3, 100, 300, 1 << 15, 1 << 30})
    EXPECT_EQ(errorOf(size), "Illegal terrain size") << size;
  EXPECT_EQ(terrainGridShift(1), 0);
  EXPECT_EQ(terrainGridShift(1 << kMaxTerrainShift), kMaxTerrainShift);
}

TEST(TerrainHeights, CoordinatesAtSizeWrapAndOthersOutsideAreIgnored) {
  Terrain t(3); // size 8
  t.setHeight(8, 2, 0.5f, false); // column 8 is column 0; trunc(127.5)
  EXPECT_FLOAT_EQ(t.getHeight(0, 2), 127.0f / 255);
  EXPECT_FLOAT_EQ(t.getHeight(8, 2), 127.0f / 255);
  t.setHeight(9, 2, 1, false);    // beyond size: nothing
  t.setHeight(-1, 2, 1, false);
  t.setHeight(3, 9, 1, false);
  EXPECT_FLOAT_EQ(t.getHeight(1, 2), 0);
  EXPECT_FLOAT_EQ(t.getHeight(3, 1), 0);
  t.setHeight(5, 0, 1, false);
  EXPECT_FLOAT_EQ(t.getHeight(5, 8), 1);
  for (auto [x, z] : {std::pair{-1, 0}, {0, -1}, {9, 0}, {0, 9}}) EXPECT_EQ(t.getHeight(x, z), 0) << x << "," << z;
  // The stored byte is the truncation of height * 255.
  t.setHeight(1, 1, 0.999f, false);
  EXPECT_EQ(t.data().heightByte(1, 1), 254);
}

TEST(TerrainHeights, EveryByteSurvivesTheWayThroughAHeight) {
  TerrainData d(4);
  for (int b = 0; b < 256; ++b) {
    d.setHeight(3, 3, float(b) / 255.0f, false);
    ASSERT_EQ(d.heightByte(3, 3), b);
    d.setHeight(3, 3, d.getHeight(3, 3), false);
    ASSERT_EQ(d.heightByte(3, 3), b);
  }
}

TEST(TerrainErrorTree, ErrorBytesRoundUpExceptAtExactSteps) {
  struct Case { float e; int byte; } cases[] = {
      {0, 0}, {1e-7f, 0}, {1.0f / 255, 1}, {51.0f / 255, 51}, {0.5f, 128}, {0.999f, 255}, {1, 255}, {3, 255}};
  for (const Case& c : cases) EXPECT_EQ(terrainErrorByte(c.e), c.byte) << c.e;
  EXPECT_EQ(terrainMaxByte(0.1f, 51.0f / 255, 0), 51);
  EXPECT_EQ(terrainMaxByte(0, 0, 2), 255);
}

TEST(TerrainErrorTree, FlatGridHasNoErrorAndABumpShowsUpToTheRoots) {
  TerrainData d(4);
  EXPECT_TRUE(d.treeValid());
  for (int k = 2; k < d.treeEntries(); ++k) ASSERT_EQ(d.errorByte(k) | d.maxHeightByte(k), 0) << k;
  // The centre is the midpoint of both roots' hypotenuse.
  d.setHeight(8, 8, 51.0f / 255, false);
  EXPECT_FALSE(d.treeValid());
  d.ensureTree();
  for (int root : {2, 3}) {
    EXPECT_EQ(d.errorByte(root), 51);
    EXPECT_EQ(d.maxHeightByte(root), 51);
  }
  // All four corners read grid point (0, 0).
  d.setHeight(0, 0, 1, false);
  TerrainVertex v[4];
  d.cornerVertices(v);
  for (const TerrainVertex& c : v) EXPECT_EQ(c.y, 1);
  EXPECT_EQ(v[2].gridX, 16);
  EXPECT_EQ(v[2].gridZ, 16);
}

// Real-time changes inside the grid leave the same tree as heights written
// first and built once.
TEST(TerrainErrorTree, RealTimeUpdatesMatchAFullRebuild) {
  Terrain live(4), built(4);
  uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
  for (int n = 0; n < 300; ++n) {
    const int x = 1 + int(next() % 15), z = 1 + int(next() % 15);
    const float h = float(next() % 256) / 255.0f;
    live.setHeight(x, z, h, true);
    built.setHeight(x, z, h, false);
  }
  for (auto [x, z] : {std::pair{1, 5}, {15, 9}, {3, 1}, {7, 15}, {1, 1}, {15, 15}}) {
    live.setHeight(x, z, 1, true);
    built.setHeight(x, z, 1, false);
  }
  EXPECT_TRUE(live.data().treeValid());
  built.data().ensureTree();
  for (int k = 2; k < live.data().treeEntries(); ++k) {
    ASSERT_EQ(live.data().errorByte(k), built.data().errorByte(k)) << k;
    ASSERT_EQ(live.data().maxHeightByte(k), built.data().maxHeightByte(k)) << k;
  }
  // An invalid tree stays invalid through real-time changes.
  built.setHeight(1, 1, 0, false);
  built.setHeight(2, 2, 0, true);
  EXPECT_FALSE(built.data().treeValid());
}

// A real-time change on an edge refreshes the triangles around the point as
// passed only: those along the opposite edge, which read the same byte through
// the wrap, keep their entries; a full rebuild refreshes both. On a 16 x 16
// grid triangles 7 and 5 have their hypotenuses on columns 0 and 16 (midpoints
// (0, 8) and (16, 8)), triangles 4 and 6 on rows 0 and 16.
TEST(TerrainErrorTree, RealTimeChangesAtAnEdgeRefreshThePointAsPassed) {
  struct Case {
    int x, z;
    int refreshed, kept;
  };
  for (const Case c : {Case{0, 8, 7, 5}, Case{16, 8, 5, 7}, Case{8, 0, 4, 6}, Case{8, 16, 6, 4}}) {
    SCOPED_TRACE(testing::Message() << "changed at (" << c.x << ", " << c.z << ")");
    Terrain live(4), built(4);
    live.setHeight(c.x, c.z, 1, true);
    built.setHeight(c.x, c.z, 1, false);
    ASSERT_TRUE(live.data().treeValid());
    EXPECT_EQ(live.data().errorByte(c.refreshed), 255);
    EXPECT_EQ(live.data().maxHeightByte(c.refreshed), 255);
    EXPECT_EQ(live.data().errorByte(c.kept), 0);
    EXPECT_EQ(live.data().maxHeightByte(c.kept), 0);
    EXPECT_EQ(live.getHeight(c.x, c.z), 1);
    EXPECT_EQ(live.getHeight(c.x & 15, c.z & 15), 1); // the same byte
    built.data().ensureTree();
    for (int k : {c.refreshed, c.kept}) EXPECT_EQ(built.data().errorByte(k), 255) << k;
  }
}

TEST(TerrainShading, NormalsFollowTheNeighbouringHeights) {
  TerrainData d(3);
  EXPECT_VEC_NEAR(d.shadingNormal(4, 4), Vector(0, 1, 0), 1e-6f);
  // Rising by 32/255 per cell in x: the normal leans towards -x by that slope.
  for (int z = 0; z < 8; ++z)
    for (int x = 0; x < 8; ++x) d.setHeight(x, z, float(32 * x) / 255, false);
  const Vector n = d.shadingNormal(4, 4);
  EXPECT_NEAR(n.length(), 1, 1e-5f);
  EXPECT_LT(n.x, 0);
  EXPECT_NEAR(n.z, 0, 1e-6f);
  EXPECT_NEAR(n.x / n.y, -32.0f / 255, 1e-5f);
}

} // namespace
