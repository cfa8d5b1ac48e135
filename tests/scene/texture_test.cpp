// Textures, texture filters and the texture cache, on image files written here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "engine3d/brush.h"
#include "engine3d/texture.h"
#include "engine3d/texture_filter.h"
#include "media/canvas.h"
#include "tests/graphics2d/image_fixtures.h"
#include "tests/scene/scene_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs each test inside a temporary directory of its own images, so that relative file names
// resolve there. The process id in its name keeps test processes running side by side apart.
class Textures : public DeviceFixture {
protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    dir = fs::temp_directory_path() / ("torva-textures-" + std::to_string(getpid()));
    fs::create_directories(dir / "models" / "tex");
    old = fs::current_path();
    fs::current_path(dir);
    // Cell n of a strip is grey level 10 n.
    auto cells = [](int x, int) { return Rgba{uint8_t(x / 64 * 10), uint8_t(x / 64 * 10), uint8_t(x / 64 * 10), 255}; };
    // 256 pixels make four cells of 64 with greys 0, 10, 20 and 30; the 200 pixels of the next
    // file make three whole cells and a rest of 8.
    writeBmp24("strip.bmp", 256, 64, cells);
    writeBmp24("narrow.bmp", 200, 64, cells);
    writeBmp24("trees.bmp", 4, 4, [](int, int) { return Rgba{0, 128, 0, 255}; });
    writeBmp24("models/tex/brick.bmp", 4, 4, [](int, int) { return Rgba{200, 0, 0, 255}; });
    // The filters are global, so any left from earlier would change the flags of the textures
    // loaded here.
    clearTextureFilters();
  }
  // The old directory is restored before the temporary one is removed, and the device goes last,
  // after the global settings are reset.
  void TearDown() override {
    clearTextureFilters();
    setTexturePath("");
    fs::current_path(old);
    fs::remove_all(dir);
    DeviceFixture::TearDown();
  }
  fs::path dir, old;
};

TEST_F(Textures, FlagsFromTheCallAndTheFilters) {
  Texture masked;
  masked.load("trees.bmp", kCanvasMaskedTexture);
  EXPECT_EQ(masked.getFlags(), 7 | kCanvasManagedTexture);
  EXPECT_TRUE(masked.isTransparent());

  addTextureFilter("", 9); // the default rule of the 3D world
  Texture plain;
  plain.load("trees.bmp", 0);
  EXPECT_EQ(plain.rep()->cache.record()->flags, 9 | kCanvasManagedTexture);
  EXPECT_FALSE(plain.isTransparent());

  clearTextureFilters();
  // Filters look for their text anywhere in the name, ignoring case, and their flags add up:
  // "Trees.BMP" contains both "e" and "tree".
  addTextureFilter("e", 16);
  addTextureFilter("TREE", 32);
  Texture both;
  both.load("Trees.BMP", 0);
  EXPECT_EQ(both.getFlags(), 16 | 32 | kCanvasManagedTexture);
  EXPECT_EQ(textureFilters[1].text, "tree");

  Texture created;
  created.create(8, 8, kCanvasMaskedTexture, 2);
  EXPECT_EQ(created.getFlags(), 7 | kCanvasManagedTexture); // filters are for files only
  EXPECT_EQ(created.frameCount(), 2);
  EXPECT_EQ(created.rep()->cache.record()->path, "");
}

// A frame count whose canvases no memory could hold makes no frame, at once;
// the texture is then one without frames, and small textures are made after it.
TEST_F(Textures, CreatedFrameCountsNoMemoryCouldHoldMakeNoFrames) {
  // The count is compared after each refusal, so a canvas made before giving up and then left
  // behind would show.
  const size_t canvases = device->canvasCount();
  struct Case {
    int width, height, frames;
  } refused[] = {{1, 1, 0x7fffffff}, {64, 64, 0x40000000}};
  for (const Case& c : refused) {
    Texture t;
    t.create(c.width, c.height, 0, c.frames);
    EXPECT_EQ(t.frameCount(), 0) << c.width << " x " << c.height << " x " << c.frames;
    EXPECT_EQ(t.getFrame(0), nullptr);
    EXPECT_EQ(device->canvasCount(), canvases);
  }
  Texture small;
  small.create(8, 8, 0, 3);
  EXPECT_EQ(small.frameCount(), 3);
  EXPECT_EQ(device->canvasCount(), canvases + 3);
}

// There is no matrix until a transform is set; blending does not create one. After that the same
// storage is rewritten, so a pointer obtained earlier stays valid.
TEST_F(Textures, MatrixAndFrames) {
  Texture t;
  t.load("trees.bmp", 0);
  t.setBlend(3);
  EXPECT_EQ(t.getMatrix(), nullptr);
  t.setRotation(kHalfPi);
  const float* m = t.getMatrix();
  ASSERT_NE(m, nullptr);
  // A quarter turn has cosine 0 and sine 1, which leaves -1 and 1 in elements 1 and 3. The scale
  // of 2 and 4 set below makes them 2 in element 3 and -4 in element 1.
  const float expected[12] = {0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
  t.setScale(2, 4);
  t.setPosition(0.5f, 0.25f);
  EXPECT_EQ(t.getMatrix(), m); // rebuilt in place
  EXPECT_NEAR(m[1], -4, 1e-6);
  EXPECT_NEAR(m[3], 2, 1e-6);
  EXPECT_FLOAT_EQ(m[6], 0.5f);
  EXPECT_FLOAT_EQ(m[7], 0.25f);

  EXPECT_NE(t.getFrame(0), nullptr);
  EXPECT_EQ(t.getFrame(-1), nullptr);
  EXPECT_EQ(t.getFrame(1), nullptr);
  // A texture never loaded or created has nothing behind it: reads give null or 0 and setters do
  // nothing.
  Texture none;
  EXPECT_EQ(none.getFrame(0), nullptr);
  EXPECT_EQ(none.getFlags(), 0);
  none.setScale(2, 2); // nothing on a null handle
  EXPECT_EQ(none.getMatrix(), nullptr);
}

// Records are found by resolved path and flags together, so ".\\trees.bmp" shares with
// "trees.bmp", while flags 3 instead of 1 make a second record with its own canvas.
TEST_F(Textures, SameFileAndFlagsShareOneRecord) {
  const int before = activeTextureCount();
  const size_t canvases = device->canvasCount();
  {
    Texture a, b, c, d;
    a.load("trees.bmp", 1);
    b.load(".\\trees.bmp", 1);
    EXPECT_EQ(a.rep()->cache.record(), b.rep()->cache.record());
    EXPECT_EQ(a.rep()->cache.useCount(), 2);
    EXPECT_EQ(a.getFrame(0), b.getFrame(0));
    EXPECT_EQ(device->canvasCount(), canvases + 1);
    c.load("trees.bmp", 3);
    EXPECT_NE(c.rep()->cache.record(), a.rep()->cache.record());
    EXPECT_EQ(activeTextureCount(), before + 2);

    // Shared canvases, separate settings: brushes differ by the coordinate set alone.
    d.load("trees.bmp", 1);
    d.setCoords(1);
    Brush x, y;
    x.setTexture(0, a, 0);
    y.setTexture(0, d, 0);
    EXPECT_FALSE(x.equals(y));
    d.setCoords(0);
    EXPECT_TRUE(x.equals(y));
  }
  // The textures and brushes died with the scope, and the last user of each record took its
  // canvases along.
  EXPECT_EQ(activeTextureCount(), before);
  EXPECT_EQ(device->canvasCount(), canvases);
}

// Each failed load gets a record of its own that counts as active, so a later load of the same
// name does not pick up the failure.
TEST_F(Textures, FailedLoadsCountUntilReleased) {
  const int before = activeTextureCount();
  {
    Texture a, b;
    a.load("missing.bmp", 1);
    b.load("missing.bmp", 1);
    EXPECT_EQ(a.frameCount(), 0);
    EXPECT_NE(a.rep()->cache.record(), b.rep()->cache.record()); // never found again
    EXPECT_EQ(activeTextureCount(), before + 2);
  }
  EXPECT_EQ(activeTextureCount(), before);
}

TEST_F(Textures, TexturePathIsTriedFirst) {
  // The path is lower-cased and gets a closing backslash unless it already ends in a separator, as
  // "a/" does.
  setTexturePath("Models/Tex");
  EXPECT_EQ(texturePath(), "models/tex\\");
  setTexturePath("a/");
  EXPECT_EQ(texturePath(), "a/");
  setTexturePath("Models/Tex");
  Texture t;
  // Just the last part of the name is joined to the texture path; the directories in front of it
  // are dropped.
  t.load("..\\art\\Brick.bmp", 1);
  ASSERT_EQ(t.frameCount(), 1);
  EXPECT_EQ(t.rep()->cache.record()->path, "models/tex\\brick.bmp");
  // The mask drops alpha, and 0xC8 is the brick's red of 200.
  EXPECT_EQ(t.getFrame(0)->getPixel(0, 0) & 0xFFFFFF, 0xC80000u);
  // Not there: the name itself, by its full path.
  Texture u;
  u.load("trees.bmp", 1);
  ASSERT_EQ(u.frameCount(), 1);
  EXPECT_EQ(u.rep()->cache.record()->path, (dir / "trees.bmp").string());
}

TEST_F(Textures, StripsAreCutRowByRow) {
  // A strip yields all the requested frames or none. Cells 2 and 3 of the four exist, but starting
  // at 3 would need a cell 4, so no frame is made; the narrow file's 8 spare pixels do not count
  // as a fourth cell.
  struct Case {
    const char* file;
    int first, count, frames;
  } cases[] = {{"strip.bmp", 2, 2, 2}, {"strip.bmp", 3, 2, 0}, {"narrow.bmp", 0, 3, 3}, {"narrow.bmp", 1, 3, 0}};
  for (const Case& c : cases) {
    Texture t;
    t.loadAnim(c.file, 1, 64, 64, c.first, c.count);
    ASSERT_EQ(t.frameCount(), c.frames) << c.file << " " << c.first;
    for (int i = 0; i < c.frames; ++i) {
      // With first 2 and i 1 this is 30, the grey of cell 3, which shows that the right cell was
      // cut.
      const uint32_t grey = uint32_t((c.first + i) * 10);
      EXPECT_EQ(t.getFrame(i)->getPixel(32, 32) & 0xFFFFFF, grey << 16 | grey << 8 | grey) << i;
      EXPECT_EQ(t.getFrame(i)->getWidth(), 64);
    }
  }
}

} // namespace
