// Building BSP levels from files written here: leaves, faces and their
// surfaces, patch tessellation, lightmaps and gamma, textures, visibility
// rows, and damaged files.
#include <gtest/gtest.h>

#include <functional>

#include "content3d/bsp/bsp_model.h"
#include "content3d/bsp/bsp_patch.h"
#include "engine3d/scene/texture_cache.h"
#include "media/gfx/canvas.h"
#include "engine3d/scene/device_mesh.h"
#include "tests/engine3d/world/geom_expect.h"
#include "tests/media/gfx/image_fixtures.h"
#include "tests/content3d/md2bsp/bsp_writer.h"
#include "tests/content3d/md2bsp/md2_writer.h"
#include "tests/content3d/md2bsp/md2bsp_fixture.h"

namespace {

// Writes a level to disk, loads it and compares the built BSPData with values worked out by hand.
// Tests take the good level from testLevel(), change its records, and let load() turn them into
// bytes; the damage test also patches finished bytes and hands them to loadBytes(). Both routes
// end in the same level.bsp, so a later load replaces the file of an earlier one. Image files have
// to be in place before the load that looks for them. The patch test needs no file and calls
// tessellatePatch directly.
class BSPFiles : public ContentFixture {
protected:
  std::unique_ptr<BSPModel> load(const BSPWriter& w, float gamma = 0) { return loadBytes(w.bytes(), gamma); }
  std::unique_ptr<BSPModel> loadBytes(const std::vector<uint8_t>& bytes, float gamma = 0) {
    writeBytes(path("level.bsp"), bytes);
    return loadBSP(path("level.bsp"), gamma);
  }
  // Sums the triangle lists of the collider's leaves, so a triangle put in twice counts twice. The
  // collision tests rely on this to tell shared faces from repeated ones.
  static int colliderTriangles(const BSPData& d) {
    int n = 0;
    for (const ColliderNode* leaf : d.getCollider()->getLeaves()) n += int(leaf->triangles.size());
    return n;
  }
};

TEST_F(BSPFiles, LeavesListTheirDrawnFacesGroupedBySurface) {
  auto level = load(testLevel());
  ASSERT_TRUE(level);
  const BSPData& d = level->getData();
  const BSPNode* root = d.getRoot();
  // File plane x = 0 is model z = 0; its front child is leaf 0, its back node 1.
  EXPECT_EQ(root->plane.n, Vector(0, 0, 1));
  EXPECT_EQ(root->plane.d, 0);
  // A negative child in the file names leaf -(child + 1): the root's front child -1 is leaf 0, and
  // node 1's children -2 and -3 are leaves 1 and 2.
  ASSERT_TRUE(root->leaf[0] && root->child[1]);
  EXPECT_EQ(root->child[1]->plane.n, Vector(-1, 0, 0));
  // File y is negated to become model x, so its minimum and maximum trade places. File x, from -64
  // to 0, becomes model z and gives this box its upper z of 0.
  EXPECT_EQ(root->child[1]->box.min, Vector(-64, -64, -64));
  EXPECT_EQ(root->child[1]->box.max, Vector(64, 64, 0));
  const BSPLeaf& l0 = *root->leaf[0];
  const BSPLeaf& l1 = *root->child[1]->leaf[0];
  const BSPLeaf& l2 = *root->child[1]->leaf[1];
  EXPECT_EQ(l2.cluster, 2);

  // Surfaces by texture and lightmap, in the order faces first ask for them.
  ASSERT_EQ(d.getSurfaces().size(), 3u);
  // Leaf 0 asks first, through the wall (0, 0), the floor (1, no lightmap) and the bump (0, 1).
  // The near and back walls then reuse the first two pairs and add no surface.
  const int pairs[3][2] = {{0, 0}, {1, -1}, {0, 1}};
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(d.getSurfaces()[size_t(s)]->texture, pairs[s][0]);
    EXPECT_EQ(d.getSurfaces()[size_t(s)]->lightmap, pairs[s][1]);
  }
  // Only drawn faces are listed: the clip face collides, the fog face and the
  // faces without whole triangles or of other types are left out.
  ASSERT_EQ(d.getFaces().size(), 5u);
  ASSERT_EQ(l0.faces.size(), 3u);
  const BSPFace& wall = *l0.faces[0];
  const BSPFace& floor = *l0.faces[1];
  const BSPFace& bump = *l0.faces[2];
  // The first element is compared with itself, so this checks that leaf 1 lists two faces and that
  // the second is the very floor object leaf 0 holds.
  EXPECT_EQ(l1.faces, (std::vector<BSPFace*>{l1.faces[0], l0.faces[1]}));
  EXPECT_EQ(l2.faces[1], l0.faces[1]); // one floor face in three leaves
  const BSPSurface* s0 = d.getSurfaces()[0].get();
  EXPECT_EQ(wall.surface, s0);
  EXPECT_EQ(l1.faces[0]->surface, s0);
  EXPECT_EQ(floor.surface, d.getSurfaces()[1].get());
  // Ranges within the surface's mesh: the second face of a surface follows the first.
  EXPECT_EQ(std::vector<int>({wall.firstVertex, wall.vertexCount, wall.firstTriangle, wall.triangleCount}),
            std::vector<int>({0, 4, 0, 2}));
  // Shares surface 0 with the wall, whose 4 vertices and 2 triangles come before it in the mesh;
  // hence both ranges start where the wall's end.
  const BSPFace& nearWall = *l1.faces[0];
  EXPECT_EQ(std::vector<int>({nearWall.firstVertex, nearWall.vertexCount, nearWall.firstTriangle,
                              nearWall.triangleCount}),
            std::vector<int>({4, 4, 2, 2}));
  // A 3 x 3 patch draws as a 5 x 5 grid.
  EXPECT_EQ(bump.vertexCount, 25);
  // The 5 x 5 grid has 4 x 4 cells of two triangles.
  EXPECT_EQ(bump.triangleCount, 32);

  // Device vertices in model axes: (x, y, z) -> (-y, z, x); lightmap
  // coordinates in set 0, surface coordinates in set 1.
  const DeviceVertex& v = s0->mesh->vertices()[0];
  // The wall's first corner is (32, 16, 16) in the file: -y gives -16, z gives 16 and x gives 32.
  EXPECT_EQ(Vector(v.x, v.y, v.z), Vector(-16, 16, 32));
  EXPECT_EQ(Vector(v.nx, v.ny, v.nz), Vector(0, 0, 1));
  EXPECT_EQ(v.color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(v.u0, 16.0f / 128 + 0.5f);
  // The writer sets the texture coordinate to x / 64, here 32 / 64.
  EXPECT_FLOAT_EQ(v.u1, 0.5f);
  // Indices count from the face's own first vertex, so the near wall repeats 0 to 3 instead of
  // using 4 to 7. A draw has to pass firstVertex along with them.
  EXPECT_EQ(std::vector<uint16_t>(s0->mesh->indices(), s0->mesh->indices() + 12),
            (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3}));

  // Collision: wall, floor (once), clip and the two near walls as two
  // triangles each, the bump as its 3 x 3 control grid (8 triangles).
  EXPECT_EQ(colliderTriangles(d), 18);
  EXPECT_EQ(d.getVisRowSize(), 1);
  // One byte per cluster, with bit c set when cluster c is visible: 3 lets clusters 0 and 1 see
  // each other, 4 lets cluster 2 see only itself.
  EXPECT_EQ(d.getVisRows(), (std::vector<uint8_t>{3, 3, 4}));
  EXPECT_TRUE(d.getLighting());
  EXPECT_EQ(d.getAmbientLight(), Vector(0, 0, 0));
}

TEST_F(BSPFiles, CollideOnlyFacesListedTwiceCollideTwice) {
  BSPWriter w = testLevel();
  w.leafFaces.push_back(kClip); // leaf 2's list is the last: it now holds the clip face too
  // The leaf reads only as many entries as its count says, so the pushed entry has no effect
  // without this.
  ++w.leaves[2].leafFaceCount;
  auto level = load(w);
  ASSERT_TRUE(level);
  // The drawn floor is in three leaf lists yet collides once, while a collide-only face adds its
  // two triangles for each listing.
  EXPECT_EQ(colliderTriangles(level->getData()), 18 + 2);
}

TEST_F(BSPFiles, LightmapOutsideTheFileLeavesTheFaceVertexLit) {
  BSPWriter w = testLevel();
  // The file holds lightmaps 0 and 1 only. An index beyond them is tolerated, unlike a texture
  // index out of range, which refuses the level.
  w.faces[kWall].lightmap = 7;
  auto level = load(w);
  ASSERT_TRUE(level);
  // The wall is still the first face to ask for a surface, so surface 0 is its own; the near wall
  // keeps lightmap 0 and no longer shares it.
  EXPECT_EQ(level->getData().getSurfaces()[0]->lightmap, -1);
}

TEST(BSPPatch, SegmentsHalveOntoTheCurve) {
  // Every row rises from 0 over a control point at 8 back to 0; the middle
  // column is red.
  std::vector<BSPFileVertex> controls(9);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      BSPFileVertex& v = controls[size_t(j * 3 + i)];
      v = {};
      v.position[0] = float(i), v.position[1] = float(j), v.position[2] = i == 1 ? 8.0f : 0.0f;
      v.color[0] = i == 1 ? 255 : 0;
    }
  int gw = 0, gh = 0;
  // One halving turns the two spans between three control points into four, hence five points each
  // way.
  auto grid = tessellatePatch(controls.data(), 3, 3, 1, gw, gh);
  ASSERT_EQ(gw, 5);
  ASSERT_EQ(gh, 5);
  // The middle control point weighs 2t(1 - t): 0.375 at t = 1/4 gives 8 * 0.375 = 3, and 0.5 at t
  // = 1/2 gives 4.
  const float heights[5] = {0, 3, 4, 3, 0}; // parameters 0, 1/4, 1/2, 3/4, 1
  // The same weights on 255 give 95.625 and 127.5, so colours are rounded to the nearest value and
  // not cut off.
  const uint8_t reds[5] = {0, 96, 128, 96, 0};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const BSPFileVertex& v = grid[size_t(r * 5 + c)];
      EXPECT_FLOAT_EQ(v.position[0], float(c) / 2);
      EXPECT_FLOAT_EQ(v.position[1], float(r) / 2);
      EXPECT_FLOAT_EQ(v.position[2], heights[c]);
      EXPECT_EQ(v.color[0], reds[c]);
    }
  // With no halving the grid keeps its 3 x 3 size, but its middle points still move from the
  // control height 8 down to the curve at 4.
  auto coarse = tessellatePatch(controls.data(), 3, 3, 0, gw, gh);
  ASSERT_EQ(gw, 3);
  EXPECT_FLOAT_EQ(coarse[1].position[2], 4);
  EXPECT_FLOAT_EQ(coarse[4].position[2], 4);
}

TEST_F(BSPFiles, LightmapsThroughTheGammaTable) {
  // The three cases fit pow(i / 255, 1 - gamma) * 255: gamma 0 keeps the bytes, and gamma 1 turns
  // these non-zero bytes white. At 0.5 the byte 5 becomes 35.7, cut to 35 (0x23).
  const struct {
    float gamma;
    uint32_t first, second; // pixel (5, 9) of lightmap 0, any pixel of lightmap 1
  } cases[] = {
      {0, 0x0509C8, 0x0A141E},
      {1, 0xFFFFFF, 0xFFFFFF},
      {0.5f, 0x232FE1, 0x324757}, // trunc(sqrt(i / 255) * 255)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "gamma " << c.gamma);
    auto level = load(testLevel(), c.gamma);
    ASSERT_TRUE(level);
    const auto& maps = level->getData().getLightmaps();
    // A lightmap takes 128 * 128 * 3 = 49,152 bytes, so two use 98,304 and the last 1,696 bytes
    // are too few for a third.
    ASSERT_EQ(maps.size(), 2u) << "a length of 100,000 holds two whole lightmaps";
    Canvas* first = maps[0].getFrame(0);
    Canvas* second = maps[1].getFrame(0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getWidth(), 128);
    first->lock(), second->lock();
    EXPECT_EQ(first->getPixelFast(5, 9) & 0xFFFFFF, c.first) << c.gamma;
    EXPECT_EQ(second->getPixelFast(127, 127) & 0xFFFFFF, c.second) << c.gamma;
    first->unlock(), second->unlock();
    EXPECT_EQ(maps[0].getBlend(), 3);
    EXPECT_EQ(maps[0].getCoords(), 0);
    EXPECT_EQ(first->getFlags() & 0x39, 0x39); // colour, mip-mapped, clamped
  }
}

TEST_F(BSPFiles, TexturesFromTheLevelsDirectoryTgaThenJpg) {
  auto grey = [](int, int) { return Rgba{90, 90, 90, 255}; };
  // Both files hold BMP data under the names the loader searches for, so the test depends on the
  // file being found by name, not on its format matching the extension.
  writeBmp24(path("wall.tga"), 4, 4, grey);
  writeBmp24(path("floor.jpg"), 4, 4, grey);
  auto level = load(testLevel());
  ASSERT_TRUE(level);
  const auto& textures = level->getData().getTextures();
  // Textures without an image keep their slot, because faces refer to textures by index.
  ASSERT_EQ(textures.size(), 4u);
  EXPECT_NE(textures[0].getFrame(0), nullptr);
  EXPECT_NE(textures[1].getFrame(0), nullptr);
  EXPECT_EQ(textures[2].getFrame(0), nullptr); // drawn untextured
  // Matches the mesh, where set 1 carries the surface coordinates and set 0 those of the lightmap.
  for (const Texture& t : textures) EXPECT_EQ(t.getCoords(), 1);
  EXPECT_EQ(texturePath(), "");
}

TEST_F(BSPFiles, DamagedFilesGiveNoLevel) {
  using Bytes = std::vector<uint8_t>;
  const Bytes good = testLevel().bytes();
  // Patches a lump's header entry in the finished bytes, because the writer works out offsets and
  // lengths itself. Field 0 is the offset and field 1 the length; delta is added to the old value,
  // or replaces it when set is true.
  auto lumpField = [&](int lump, int field, int32_t delta, bool set = false) {
    Bytes b = good;
    int32_t v = 0;
    std::memcpy(&v, b.data() + BSPWriter::lumpEntry(lump) + 4 * size_t(field), 4);
    putInt(b, BSPWriter::lumpEntry(lump) + 4 * size_t(field), set ? delta : v + delta);
    return b;
  };
  // Changes records before they are written, so the header still agrees with the lumps and only
  // the changed value can cause the refusal.
  auto level = [](const std::function<void(BSPWriter&)>& change) {
    BSPWriter w = testLevel();
    change(w);
    return w.bytes();
  };
  auto deepTree = [](BSPWriter& w) {
    w.nodes.clear();
    // A chain in which each node has leaf 0 in front and the next node behind, the last ending in
    // leaf 1. Every index is in range and nothing loops, so only the depth of 1100 is wrong.
    for (int k = 0; k < 1100; ++k) w.node(0, -1, k + 1 < 1100 ? k + 1 : -2, {-64, -64, -64}, {64, 64, 64});
  };
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"header of 100 bytes", Bytes(good.begin(), good.begin() + 100)},
      {"version 47", level([](BSPWriter& w) { w.version = 47; })},
      {"other magic", level([](BSPWriter& w) { w.magic = 0x50534256; })},
      {"faces lump past the end", lumpField(13, 0, int32_t(good.size()) - 104, true)},
      {"visibility lump past the end", lumpField(16, 1, 1000)},
      {"planes lump of part records", lumpField(2, 1, -4)},
      {"negative lump offset", lumpField(3, 0, -8, true)},
      {"negative lump length", lumpField(4, 1, -48, true)},
      {"visibility lump shorter than its header", lumpField(16, 1, 4, true)},
      {"no nodes", level([](BSPWriter& w) { w.nodes.clear(); })},
      {"node plane out of range", level([](BSPWriter& w) { w.nodes[0].plane = 2; })},
      {"node child out of range", level([](BSPWriter& w) { w.nodes[0].children[1] = 2; })},
      {"node leaf out of range", level([](BSPWriter& w) { w.nodes[1].children[1] = -4; })},
      {"node cycle", level([](BSPWriter& w) { w.nodes[1].children[0] = 0; })},
      {"node its own child", level([](BSPWriter& w) { w.nodes[1].children[1] = 1; })},
      {"tree deeper than the limit", level(deepTree)},
      {"leaf face list past the lump", level([](BSPWriter& w) { w.leaves[1].leafFaceCount = 100; })},
      {"negative leaf face count", level([](BSPWriter& w) { w.leaves[1].leafFaceCount = -1; })},
      {"leaf face naming no face", level([](BSPWriter& w) { w.leafFaces[0] = 99; })},
      {"face texture out of range", level([](BSPWriter& w) { w.faces[kWall].texture = 9; })},
      {"mesh vertices past the lump", level([](BSPWriter& w) { w.faces[kWall].meshVertexCount = 600; })},
      {"mesh vertex beyond the vertices",
       level([](BSPWriter& w) { w.meshVertices[size_t(w.faces[kWall].firstMeshVertex + 1)] = 1000; })},
      {"collide-only face beyond the vertices",
       level([](BSPWriter& w) { w.meshVertices[size_t(w.faces[kClip].firstMeshVertex)] = -1000; })},
      {"negative first vertex", level([](BSPWriter& w) { w.faces[kNearWall].firstVertex = -1; })},
      {"patch of even width", level([](BSPWriter& w) { w.faces[kBump].patchWidth = 4; })},
      {"patch of width 1", level([](BSPWriter& w) { w.faces[kBump].patchWidth = 1; })},
      {"patch past the vertices",
       level([](BSPWriter& w) { w.faces[kBump].firstVertex = int32_t(w.vertices.size()) - 3; })},
      {"patch too large to draw",
       level([](BSPWriter& w) {
         // Halved once, 129 points a side become 257, and 257 * 257 = 66,049 vertices are more
         // than 16-bit indices can reach.
         w.faces[kBump].patchWidth = w.faces[kBump].patchHeight = 129;
         // The patch needs 129 * 129 = 16,641 control points. Without the added vertices it would
         // be refused for running past the lump, and its size would go untested.
         w.vertices.resize(20000);
       })},
      {"visibility rows past the lump", level([](BSPWriter& w) { w.rowSize = 1000; })},
      {"negative cluster count", level([](BSPWriter& w) { w.clusters = -3; })},
  };
  // Shows that the unchanged level loads, so a refusal below comes from the damage.
  ASSERT_TRUE(load(testLevel()));
  for (const auto& c : cases) {
    EXPECT_FALSE(loadBytes(c.bytes)) << c.what;
    // Reads the file that loadBytes has just written, checking that the data object itself reports
    // the failure.
    EXPECT_FALSE(BSPData(path("level.bsp"), 0).isLoaded()) << c.what;
    // A build that stops halfway must also give back any device meshes it had already made.
    EXPECT_EQ(device->meshCount(), 0u) << c.what;
  }
  EXPECT_FALSE(loadBSP(path("missing.bsp"), 0));
  // A path that exists but is a directory has to fail like a missing file.
  EXPECT_FALSE(loadBSP(dir.string(), 0));
  EXPECT_EQ(texturePath(), "");
}

} // namespace
