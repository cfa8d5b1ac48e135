// BSP levels drawn and collided with: the walk with visibility rows and
// frustum culling on a recording device, the lighting modes and ambient
// colour, swept spheres against the faces, copies sharing the level, and
// frames drawn headless through the scene (a level and an MD2 model).
#include <gtest/gtest.h>

#include <tuple>

#include "content3d/bsp/bsp_model.h"
#include "content3d/md2/md2_model.h"
#include "engine3d/scene/scene.h"
#include "engine3d/world/world.h"
#include "media/gfx/canvas.h"
#include "engine3d/scene/device_mesh.h"
#include "tests/engine3d/world/geom_expect.h"
#include "tests/content3d/md2bsp/bsp_writer.h"
#include "tests/content3d/md2bsp/md2_writer.h"
#include "tests/content3d/md2bsp/md2bsp_fixture.h"
#include "tests/support/fakes/recording_device.h"

namespace {

// Remembers which mesh each draw came from.
struct DrawLog : RecordingDevice {
  std::vector<std::tuple<const void*, int, int>> drawn; // vertices, first vertex, triangles
  void drawIndexed(const void* v, int first, int count, const uint16_t* idx, int tris) override {
    drawn.emplace_back(v, first, tris);
    RecordingDevice::drawIndexed(v, first, count, idx, tris);
  }
};

class BSPLevel : public ContentFixture {
protected:
  void SetUp() override {
    ContentFixture::SetUp();
    open(testLevel());
  }
  void TearDown() override {
    scene.reset();
    level.reset();
    ContentFixture::TearDown();
  }
  // A scene of its own goes before the level: the graphics device tells only
  // its own scene about the canvases it frees.
  void open(const BSPWriter& w) {
    scene.reset();
    level.reset();
    writeBytes(path("level.bsp"), w.bytes());
    level = loadBSP(path("level.bsp"), 0);
    ASSERT_TRUE(level);
    scene = std::make_unique<Scene>(nullptr, &log, nullptr);
  }
  BSPData& data() { return level->getData(); }
  // (surface, first vertex, triangles) of every draw of one pass from eye.
  std::vector<std::tuple<int, int, int>> pass(const Vector& eye, float yaw = 0) {
    log.drawn.clear();
    data().render(*scene, Transform(), passFrom(eye, yaw));
    std::vector<std::tuple<int, int, int>> out;
    for (const auto& [v, first, tris] : log.drawn) {
      int s = 0;
      while (s < int(data().getSurfaces().size()) && data().getSurfaces()[size_t(s)]->mesh->vertices() != v) ++s;
      out.emplace_back(s, first, tris);
    }
    return out;
  }
  bool everyFaceLinked() {
    for (const auto& f : data().getFaces())
      if (!f->surface) return false;
    for (const auto& s : data().getSurfaces())
      if (!s->queue.empty()) return false;
    return true;
  }

  DrawLog log;
  std::unique_ptr<Scene> scene;
  std::unique_ptr<BSPModel> level;
};

using Draws = std::vector<std::tuple<int, int, int>>;

TEST_F(BSPLevel, VisibleLeavesDrawEachFaceOnceSurfaceBySurface) {
  // From cluster 1 (model x = 0, z < 0): leaves 1 then 0, near side first;
  // leaf 2 is not visible from cluster 1. The floor lies in all three leaves.
  EXPECT_EQ(data().clusterAt({0, 0, -200}), 1);
  EXPECT_EQ(pass({0, 0, -200}), (Draws{{0, 4, 2}, {0, 0, 2}, {1, 0, 2}, {2, 0, 32}}));
  EXPECT_TRUE(everyFaceLinked());
  // From cluster 2 only leaf 2 is visible.
  EXPECT_EQ(data().clusterAt({8, 0, -200}), 2);
  EXPECT_EQ(pass({8, 0, -200}), (Draws{{1, 4, 2}, {1, 0, 2}}));
  EXPECT_TRUE(everyFaceLinked());
}

TEST_F(BSPLevel, OutsideTheLevelOnlyTheFrustumCulls) {
  BSPWriter w = testLevel();
  w.leaves[2].cluster = -1; // outside: never drawn, and an eye there sees everything
  w.visRows = {0, 0, 0};
  open(w);
  EXPECT_EQ(data().clusterAt({8, 0, -200}), -1);
  EXPECT_EQ(pass({8, 0, -200}), (Draws{{0, 4, 2}, {0, 0, 2}, {1, 0, 2}, {2, 0, 32}}));
  // Without visibility rows every cluster sees every other.
  w.visibility = false;
  open(w);
  EXPECT_EQ(pass({0, 0, -200}).size(), 4u);
}

TEST_F(BSPLevel, NothingInViewChangesNoSceneState) {
  level->setAmbientLight({1, 1, 1});
  const int before = log.stateCalls + log.stageCalls;
  EXPECT_TRUE(pass({0, 0, -200}, 180).empty()); // looking away
  EXPECT_TRUE(pass({0, 0, 300}).empty());       // past the level
  EXPECT_EQ(log.stateCalls + log.stageCalls, before);
  EXPECT_EQ(scene->ambientColor2(), 0u);
  EXPECT_FALSE(pass({0, 0, -200}).empty());
  EXPECT_EQ(scene->ambientColor2(), 0xFFFFFFu);
}

TEST_F(BSPLevel, LightingModesSetEachSurfacesBrush) {
  const auto& s = data().getSurfaces();
  const auto& tex = data().getTextures();
  const auto& maps = data().getLightmaps();
  // Lightmapped from the start: a lightmap under the texture, or the texture
  // with vertex colours as emissive colour.
  EXPECT_EQ(s[0]->brush.getFX(), 0x4000u);
  EXPECT_EQ(s[0]->brush.getTexture(0), maps[0]);
  EXPECT_EQ(s[0]->brush.getTexture(1), tex[0]);
  EXPECT_EQ(s[1]->brush.getFX(), 0xC000u);
  EXPECT_EQ(s[1]->brush.getTexture(0), tex[1]);
  EXPECT_EQ(s[2]->brush.getTexture(0), maps[1]);

  std::unique_ptr<Entity> copy(level->clone());
  BSPModel* other = copy->asModel()->asBSPModel();
  other->setLighting(false); // the level is shared
  EXPECT_FALSE(data().getLighting());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s[size_t(i)]->brush.getFX(), 0xC000u);
    EXPECT_EQ(s[size_t(i)]->brush.getTexture(0), tex[size_t(s[size_t(i)]->texture)]);
    EXPECT_TRUE(s[size_t(i)]->brush.getTexture(1).isNull());
  }
  // The same value again changes nothing.
  s[0]->brush.setTexture(0, maps[1], 0);
  level->setLighting(false);
  EXPECT_EQ(s[0]->brush.getTexture(0), maps[1]);
  level->setLighting(true);
  EXPECT_EQ(s[0]->brush.getTexture(0), maps[0]);
  EXPECT_EQ(s[0]->brush.getFX(), 0x4000u);

  other->setAmbientLight({1, 1, 1});
  EXPECT_EQ(data().getAmbientLight(), Vector(1, 1, 1));
}

TEST_F(BSPLevel, SpheresCollideWithEverySolidFace) {
  // Loading leaves the collision tree to the first sweep.
  ASSERT_NE(data().getCollider(), nullptr);
  EXPECT_FALSE(data().getCollider()->isBuilt());
  const struct {
    const char* what;
    Vector from, move;
    float radius;
    bool hit;
    float time;
    Vector normal; // zero: at a vertex, any
  } cases[] = {
      {"down onto the floor", {0, 0, 8}, {0, -100, 0}, 1, true, 0.31f, {0, 1, 0}},
      {"a ray onto the bump's top", {-40, 0, 8}, {0, -100, 0}, 0, true, 0.30f, {}},
      {"into the clip wall", {0, 0, 40}, {0, 0, 20}, 1, true, 0.35f, {0, 0, -1}},
      {"through the fog wall", {0, 0, 50}, {0, 0, 20}, 1, false, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Collision col;
    EXPECT_EQ(level->collide({c.from, c.move}, c.radius, col, Transform()), c.hit) << c.what;
    EXPECT_NEAR(col.time, c.time, 1e-5f) << c.what;
    if (!c.hit) continue;
    if (c.normal != Vector()) {
      EXPECT_VEC_NEAR(col.normal, c.normal, 1e-5f) << c.what;
    }
    EXPECT_EQ(col.surface, nullptr);
    EXPECT_EQ(col.triangle, 0u);
  }
  EXPECT_TRUE(data().getCollider()->isBuilt());
  // Placed elsewhere, the level collides there.
  Transform moved;
  moved.position = {100, 0, 0};
  Collision col;
  EXPECT_TRUE(level->collide({{100, 0, 8}, {0, -100, 0}}, 1, col, moved));
  EXPECT_NEAR(col.time, 0.31f, 1e-5f);
}

TEST_F(BSPLevel, CopiesKeepTheLevelAlive) {
  std::unique_ptr<Entity> copy(level->clone());
  BSPModel* other = copy->asModel()->asBSPModel();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(&other->getData(), &data());
  EXPECT_EQ(level->dataUseCount(), 2);
  const size_t meshes = device->meshCount();
  level.reset();
  EXPECT_EQ(other->dataUseCount(), 1);
  EXPECT_EQ(device->meshCount(), meshes);
  log.drawn.clear();
  other->getData().render(*scene, Transform(), passFrom({0, 0, -200}));
  EXPECT_EQ(log.drawn.size(), 4u);
  scene.reset();
  copy.reset();
  EXPECT_EQ(device->meshCount(), 0u);
}

// Frames drawn through the graphics device's scene into its back canvas.
class HeadlessFrame : public ContentFixture {
protected:
  void SetUp() override {
    ContentFixture::SetUp();
    scene = createScene(*device);
    ASSERT_NE(scene, nullptr);
    world = std::make_unique<World>(scene);
    camera.setViewport(0, 0, 64, 48);
    world->add(&camera);
  }
  void TearDown() override {
    world.reset();
    ContentFixture::TearDown();
  }
  uint32_t pixel(int x, int y) { return device->getBackCanvas()->getPixel(x, y) & 0xFFFFFF; }

  Scene* scene = nullptr;
  std::unique_ptr<World> world;
  Camera camera;
};

TEST_F(HeadlessFrame, LevelDrawsItsVertexColours) {
  // One green wall ahead of the camera (file x = 20 is model z = 20), in the
  // back leaf of a plane beyond it; no visibility lump, no lightmap.
  BSPWriter w;
  w.planes = {{{1, 0, 0}, 1000}};
  w.node(0, -1, -2, {-64, -64, -64}, {64, 64, 64});
  w.wall(-1, -1, 20, 10, {0, 255, 0});
  w.leaf(-1, {1000, -64, -64}, {1000, 64, 64}, {});
  w.leaf(0, {-64, -64, -64}, {64, 64, 64}, {0});
  writeBytes(path("room.bsp"), w.bytes());
  auto level = loadBSP(path("room.bsp"), 0);
  ASSERT_TRUE(level);
  world->add(level.get());
  world->render(1);
  EXPECT_EQ(pixel(32, 24), 0x00FF00u);
  EXPECT_EQ(pixel(2, 2), 0u);
  level->setAmbientLight({1, 0, 0});
  world->render(1);
  EXPECT_EQ(pixel(32, 24), 0xFFFF00u); // the level's ambient colour adds in
  world->remove(level.get());
}

TEST_F(HeadlessFrame, MD2ModelDrawsItsPose) {
  MD2Writer m;
  m.texCoords = {{0, 0}};
  m.triangles = {{0, 1, 2, 0, 0, 0}};
  MD2Writer::Frame f;
  f.scale[0] = f.scale[1] = f.scale[2] = 1;
  f.translate[0] = 0, f.translate[1] = -100, f.translate[2] = -100; // file (x, y, z) is model (y, z, x)
  f.vertices = {{0, 0, 0, 0}, {0, 200, 0, 0}, {0, 0, 200, 0}};
  m.frames = {f};
  writeBytes(path("tri.md2"), m.bytes());
  auto model = loadMD2(path("tri.md2"));
  ASSERT_TRUE(model);
  model->setLocalPosition({0, 0, 10});
  model->setColor({1, 0, 0});
  model->setFX(kFxFullBright | kFxNoCulling);
  world->add(model.get());
  world->render(1);
  EXPECT_EQ(pixel(20, 30), 0xFF0000u); // inside the lower left half
  EXPECT_EQ(pixel(60, 4), 0u);         // beyond the diagonal
  world->remove(model.get());
}

} // namespace
