// Terrains from heightmap images the test writes: heights from the brightest
// channel with the top row farthest, the three errors in every mode with the
// image freed on each, copies as plain objects, and one frame of a loaded
// terrain drawn on OpenGL.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_path.h"
#include "content3d/terrain/terrain_entity.h"
#include "content3d/terrain/terrain_loading.h"
#include "media/gfx/bmp_file.h"
#include "media/gfx/canvas.h"
#include "runtime/core/errors.h"
#include "runtime/core/registry.h"
#include "tests/content3d/terrain/terrain_fixture.h"

namespace {

// Each test first writes its image through a canvas, then loads it back from the file. Canvas
// counts are compared only around the load, so the canvas made for writing must be gone by then.
class Heightmaps : public DeviceFixture {
protected:
  // A BMP of the size, black but for the given pixels.
  std::string write(const std::string& name, int w, int h,
                    std::initializer_list<std::tuple<int, int, uint32_t>> pixels = {}) {
    // Pixels are set between lock and unlock. The listed ones come after the black fill, so a
    // repeated position keeps its last colour.
    Canvas* c = device->createCanvas(w, h, 0);
    c->lock();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) c->setPixelFast(x, y, 0xFF000000u);
    for (auto [x, y, rgb] : pixels) c->setPixelFast(x, y, 0xFF000000u | rgb);
    c->unlock();
    const std::string path = torva::test::tempPath("terrain_" + name + ".bmp");
    EXPECT_TRUE(saveCanvasBMP(*c, path));
    // Freed before returning, so a count taken after write() does not include this canvas.
    device->freeCanvas(c);
    return path;
  }
  // An empty result means that the load succeeded or that the error carried no message. A terrain
  // that does load is deleted at once.
  std::string errorLoading(const std::string& path) {
    try {
      delete loadTerrain(path);
    } catch (const tvEx& e) {
      return e.message ? e.message : "";
    }
    return "";
  }
};

TEST_F(Heightmaps, HeightsAreTheBrightestChannelWithTheTopRowFarthest) {
  // Pixel (x, y) of this 4 x 4 image becomes height (x, 3 - y): the pixel at (2, 1) is read back
  // at (2, 2), and the one at (3, 3) at (3, 0), where blue 0x80 alone gives 128.
  const std::string path = write("map", 4, 4, {{0, 0, 0xFF0000}, {2, 1, 0x0AC81E}, {3, 3, 0x000080}, {1, 2, 0xFFFFFF}});
  const size_t canvases = device->canvasCount();
  for (int debug : {1, 0}) {
    debugMode = uint8_t(debug);
    std::unique_ptr<Terrain> t(loadTerrain(path));
    EXPECT_EQ(t->getSize(), 4);
    EXPECT_EQ(t->getHeight(0, 3), 1.0f);
    EXPECT_EQ(t->data().heightByte(2, 2), 200); // red 10, green 200, blue 30
    EXPECT_EQ(t->data().heightByte(3, 0), 128);
    EXPECT_EQ(t->data().heightByte(1, 1), 255);
    EXPECT_EQ(t->data().heightByte(0, 0), 0);
    // The height reads above must not have built the tree either.
    EXPECT_FALSE(t->data().treeValid()); // built on first use
    EXPECT_EQ(device->canvasCount(), canvases);
  }
  debugMode = 0;
}

TEST_F(Heightmaps, BadImagesRaiseInEveryModeAndFreeTheImage) {
  const std::string notImage = torva::test::tempPath("terrain_not_an_image.bmp");
  std::ofstream(notImage) << "no pixels here";
  // The 6 x 6 image is square, so it gets past the first error and fails on its size alone. A
  // missing file and an undecodable one give the same message.
  struct Case {
    std::string path, error;
  } cases[] = {
      {write("wide", 8, 4), "Terrain must be square"},
      {write("six", 6, 6), "Illegal terrain size"},
      {::testing::TempDir() + "terrain_missing.bmp", "Unable to load heightmap image"},
      {notImage, "Unable to load heightmap image"},
  };
  const size_t canvases = device->canvasCount();
  for (int debug : {1, 0}) {
    debugMode = uint8_t(debug);
    for (const Case& c : cases) {
      EXPECT_EQ(errorLoading(c.path), c.error) << c.path;
      EXPECT_EQ(device->canvasCount(), canvases) << c.path;
    }
  }
  debugMode = 0;
  // A valid image, written while the device is still active, so the missing device is the only
  // reason left for the load to fail.
  const std::string fine = write("fine", 2, 2);
  activeGraphicsDevice = nullptr;
  EXPECT_EQ(errorLoading(fine), "Unable to load heightmap image");
  activeGraphicsDevice = device.get();
}

TEST_F(Heightmaps, ACopyIsAPlainObjectWithoutTheTerrain) {
  Terrain t(3);
  t.setName("ground");
  t.setPickMode(2);
  std::unique_ptr<Entity> copy(t.clone());
  ASSERT_NE(copy->asObject(), nullptr);
  EXPECT_EQ(copy->asModel(), nullptr);
  EXPECT_EQ(copy->getName(), "ground");
  EXPECT_EQ(copy->asObject()->getPickMode(), 2);
  Collision c;
  // The ray drops from y = 5 to y = -5 and passes y = 0 halfway, yet the copy reports no hit.
  EXPECT_FALSE(copy->asObject()->collide({{1, 5, 1}, {0, -10, 0}}, 0, c, Transform()));
}

// A loaded terrain drawn full-bright red on OpenGL from above fills the view.
TEST_F(Heightmaps, OneFrameOnOpenGL) {
  Scene* scene = createScene(*device);
  ASSERT_NE(scene, nullptr);
  std::unique_ptr<Terrain> t(loadTerrain(write("gl", 16, 16, {{8, 8, 0x808080}})));
  // Moves the 16 x 16 grid so that its middle lies under the camera, which looks straight down
  // from y = 4.
  t->setLocalPosition({-8, 0, -8});
  t->setColor({1, 0, 0});
  t->setFX(1);
  Camera camera;
  camera.setViewport(0, 0, device->getWidth(), device->getHeight());
  camera.setLocalPosition({0, 4, 0});
  camera.setLocalRotation(quatPitch(kHalfPi));
  World world(scene);
  world.add(&camera);
  world.add(t.get());
  world.render(1);
  Canvas* back = device->getBackCanvas();
  // The mask drops alpha. The centre and a pixel near the corner together stand for the whole
  // view.
  EXPECT_EQ(back->getPixel(device->getWidth() / 2, device->getHeight() / 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(back->getPixel(2, 2) & 0xFFFFFF, 0xFF0000u);
  // Both entities belong to this function, so they leave the world before the locals are
  // destroyed, world first.
  world.remove(t.get());
  world.remove(&camera);
}

} // namespace
