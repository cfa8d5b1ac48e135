// The graphics device: canvas placement, image loading, format choices, life.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "image_fixtures.h"
#include "engine3d/scene/device_mesh.h"
#include "engine3d/scene/scene.h"
#include "media/gfx/graphics_device.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A null display whose video memory and formats a test sets.
class TestDisplay : public NullDisplay {
public:
  // Tests pass a small total here to reach the end of video memory with ordinary canvas sizes.
  TestDisplay(int w, int h, uint64_t video = kVideoMemoryBudget) : NullDisplay(w, h), video_(video) {}
  uint64_t videoMemoryTotal() const override { return video_; }

private:
  uint64_t video_;
};

std::unique_ptr<GraphicsDevice> makeDevice(int w = 400, int h = 300, uint64_t video = kVideoMemoryBudget) {
  return std::make_unique<GraphicsDevice>(nullptr, std::make_unique<TestDisplay>(w, h, video));
}

// The fast pixel read is made between lock and unlock, and the value is copied out before the
// unlock.
uint32_t pixelAt(Canvas& c, int x, int y) {
  c.lock();
  uint32_t v = c.getPixelFast(x, y);
  c.unlock();
  return v;
}

// Gives each test a temporary directory of its own process, removed with its contents afterwards.
// Tests in one process reuse the name, which works because TearDown empties it between them.
class DeviceFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("torva_device_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

} // namespace

// Checks what a new device offers before anything is loaded: buffers of the display's size, a
// default font already set on the front canvas, and a memory total taken from the display.
TEST(GraphicsDevice, BuffersDefaultFontAndQueries) {
  auto d = makeDevice();
  EXPECT_EQ(d->getWidth(), 400);
  EXPECT_EQ(d->getHeight(), 300);
  EXPECT_EQ(d->getDepth(), 32);
  ASSERT_NE(d->getDefaultFont(), nullptr); // "courier" always resolves
  EXPECT_EQ(d->getDefaultFont()->getHeight(), 12);
  EXPECT_EQ(d->getFrontCanvas()->getFont(), d->getDefaultFont());
  EXPECT_EQ(d->verifyCanvas(d->getBackCanvas()), d->getBackCanvas());
  EXPECT_EQ(d->getFrontCanvas()->getSurface(), d->getBackCanvas()->getSurface()); // windowed: one store
  d->freeCanvas(d->getFrontCanvas()); // not freeable this way
  EXPECT_NE(d->verifyCanvas(d->getFrontCanvas()), nullptr);
  Scene* scene = createScene(*d); // on the back canvas, freed with the device
  EXPECT_NE(scene, nullptr);
  EXPECT_EQ(d->getTotalVidMem(), int(kVideoMemoryBudget));
}

TEST(GraphicsDevice, VideoMemoryBudgetAndSystemMemoryRetry) {
  // With 400000 bytes in all, the front store of 100 by 100 pixels at four bytes takes 40000
  // before any canvas is made.
  auto d = makeDevice(100, 100, 400000);
  const int before = d->getAvailVidMem();
  EXPECT_LT(before, 400000 - 40000); // the front store and the default font's canvases
  // With 350000 bytes free, for example, w is 349900 / 400 = 874 and the canvas takes 349600,
  // leaving 400. The remainder is at most 499 bytes, far too little for the 40000 of the next
  // canvas.
  const int w = (before - 100) / 400; // rows of 400 bytes: fills all but < 500 bytes
  Canvas* a = d->createCanvas(w, 100, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getSurface()->desc().memory, SurfaceMemory::video);
  EXPECT_EQ(d->getAvailVidMem(), before - w * 400);
  Canvas* b = d->createCanvas(100, 100, 0); // past the budget: made in system memory
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getSurface()->desc().memory, SurfaceMemory::system);
  // A canvas in system memory leaves the video count as it was.
  EXPECT_EQ(d->getAvailVidMem(), before - w * 400);
  d->freeCanvas(a);
  EXPECT_EQ(d->getAvailVidMem(), before);
  // An empty size and one beyond the limits both give null; the second is not rescued by the retry
  // in system memory. At four bytes a pixel it would need 6.4 billion bytes, more than 32 bits can
  // count.
  EXPECT_EQ(d->createCanvas(0, 10, 0), nullptr);
  EXPECT_EQ(d->createCanvas(40000, 40000, 0), nullptr);
  Canvas* argb = d->createCanvas(3, 3, kCanvasSystemARGB);
  EXPECT_EQ(argb->getSurface()->layout(), kA8R8G8B8);
  EXPECT_EQ(pixelAt(*argb, 1, 1), 0xFF000000u); // cleared opaque black
}

TEST(GraphicsDevice, DestructionLeavesNothingAlive) {
  // Weak pointers watch the surfaces without keeping them alive, so they can tell after the device
  // is gone whether anything else still owns one.
  std::vector<std::weak_ptr<Surface>> surfaces;
  DeviceMesh* mesh;
  {
    auto d = makeDevice();
    for (int i = 0; i < 3; ++i) surfaces.push_back(d->createCanvas(8, 8, 0)->sharedSurface());
    Font* f = d->loadFont("courier", 20, 1);
    ASSERT_NE(f, nullptr);
    surfaces.push_back(f->getAtlas()->sharedSurface());
    surfaces.push_back(f->getScratch()->sharedSurface());
    surfaces.push_back(d->getFrontCanvas()->sharedSurface());
    mesh = createMesh(*d, 100, 50);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(d->verifyMesh(mesh));
    EXPECT_EQ(createMesh(*d, 0, 5), nullptr);
    EXPECT_EQ(createMesh(*d, 100000000, 5), nullptr); // 4.4 GB of vertices
    EXPECT_EQ(d->meshCount(), 1u);
    EXPECT_EQ(d->fontCount(), 2u);
    // Seven in all: the three made above, plus an atlas and a scratch canvas for each of the two
    // fonts, the default one included.
    EXPECT_EQ(d->canvasCount(), 3u + 2 * 2);
  }
  // A surface that has not expired here would mean a reference leaked out of the device or formed
  // a cycle.
  for (auto& s : surfaces) EXPECT_TRUE(s.expired());
}

// Each case offers a list of formats and a depth, and states the pick for four uses: colour,
// alpha, colour with alpha, and masked. The handmade layouts give the bits per pixel, then the
// red, green, blue and alpha masks. In "ties", R8G8B8 beats the earlier X8R8G8B8 for colour
// because it has 24 bits against 32. A list fails as a whole when it cannot supply alpha, even if
// it has colour formats.
TEST(TextureFormats, ChoiceOverEnumerations) {
  auto fmt = [](PixelLayout l) { return describeTextureFormat(l); };
  const PixelLayout a8r3g3b2{16, 0xE0, 0x1C, 0x03, 0xFF00};
  const PixelLayout a8{8, 0, 0, 0, 0xFF};
  struct Case {
    const char* name;
    std::vector<TextureFormat> list;
    int depth;
    bool ok;
    PixelLayout color, alpha, colorAlpha, masked;
  } cases[] = {
      {"ours at 32", {fmt(kR5G6B5), fmt(kX1R5G5B5), fmt(kA1R5G5B5), fmt(kA4R4G4B4), fmt(kX8R8G8B8), fmt(kA8R8G8B8)},
       32, true, kX8R8G8B8, kA8R8G8B8, kA8R8G8B8, kA8R8G8B8},
      {"ours at 16", {fmt(kR5G6B5), fmt(kX1R5G5B5), fmt(kA1R5G5B5), fmt(kA4R4G4B4), fmt(kX8R8G8B8), fmt(kA8R8G8B8)},
       16, true, kR5G6B5, kA4R4G4B4, kA4R4G4B4, kA8R8G8B8},
      // Nothing within 16 bits has alpha: the limit rises to 24, then 32.
      {"alpha only deeper", {fmt(kR5G6B5), fmt(kA8R8G8B8)}, 16, true, kR5G6B5, kA8R8G8B8, kA8R8G8B8, kA8R8G8B8},
      // 16-bit with 8 alpha bits is kept out of colour+alpha while anything else serves...
      {"wide alpha passed over", {fmt(a8r3g3b2), fmt(kA4R4G4B4)}, 16, true, kA4R4G4B4, a8r3g3b2, kA4R4G4B4, kA4R4G4B4},
      // ...and taken when nothing else does.
      {"wide alpha as last resort", {fmt(kR5G6B5), fmt(a8r3g3b2), fmt(a8)}, 16, true, kR5G6B5, a8, a8r3g3b2, a8r3g3b2},
      // Ties go to fewer bits, then to the earlier entry.
      {"ties", {fmt(kX8R8G8B8), fmt(kR8G8B8), fmt(kA8R8G8B8)}, 32, true, kR8G8B8, kA8R8G8B8, kA8R8G8B8, kA8R8G8B8},
      {"no alpha at all", {fmt(kR5G6B5), fmt(kX8R8G8B8)}, 16, false, {}, {}, {}, {}},
      {"too deep", {fmt(kA8R8G8B8)}, 40, false, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureFormatChoice got;
    ASSERT_EQ(chooseTextureFormats(c.list, c.depth, got), c.ok);
    // A refused list has no result to compare, so the empty layouts in its row are never looked
    // at.
    if (!c.ok) continue;
    EXPECT_EQ(got.color, c.color);
    EXPECT_EQ(got.alpha, c.alpha);
    EXPECT_EQ(got.colorAlpha, c.colorAlpha);
    EXPECT_EQ(got.masked, c.masked);
  }
}

TEST(TextureFormats, ZBufferDepthAndTextureSize) {
  struct ZCase {
    std::vector<int> depths;
    int display, want;
  } zs[] = {{{16, 24}, 16, 16}, {{24, 32}, 16, 0}, {{16, 24, 32}, 32, 32}, {{16, 24}, 32, 24}, {{32, 16}, 24, 16}};
  // The pick is the deepest Z-buffer that does not exceed the display depth, or 0 if each one
  // offered is deeper. Depths 16 and 24 on a 32-bit display give 24; 24 and 32 on a 16-bit display
  // give 0. The order of the list does not matter.
  for (const ZCase& z : zs) EXPECT_EQ(chooseZBufferDepth(z.depths, z.display), z.want) << z.display;

  struct SizeCase {
    TextureCaps caps;
    int w, h, wantW, wantH;
  } sizes[] = {
      {{}, 100, 60, 128, 64},
      {{}, 1, 1, 1, 1},
      {{}, 3000, 10, 2048, 16},             // maximum
      {{true, false, 0, 8, 8, 2048, 2048}, 2, 3, 8, 8}, // minimum
      {{true, true, 0, 0, 0, 0, 0}, 100, 20, 128, 128},  // square only
      {{true, false, 4, 0, 0, 0, 0}, 256, 8, 256, 64},   // aspect at most 4
      {{false, false, 0, 0, 0, 0, 0}, 100, 60, 100, 60},
  };
  for (const SizeCase& s : sizes) {
    int w = s.w, h = s.h;
    // The size is adjusted in place. Dimensions round up to powers of two if the caps ask for it,
    // so 100 by 60 becomes 128 by 64. Then the limits apply: with an aspect of at most 4, 256 by 8
    // becomes 256 by 64, since 256 / 4 = 64. A limit of zero means no limit.
    fitTextureSize(w, h, s.caps);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(s.wantW, s.wantH)) << s.w << "x" << s.h;
  }
}

// One bitmap without alpha is loaded under different flags to show how alpha is derived. With
// flags 2 and 3 it is the mean of the channels: 200, 40 and 10 sum to 250, and 250 / 3 gives 83,
// or 0x53. Flag 6 makes only black transparent and leaves the rest opaque. A file that brings its
// own alpha keeps it, colour included.
TEST_F(DeviceFiles, AlphaRules) {
  const Rgba black{0, 0, 0, 0}, grey{90, 90, 90, 0}, colour{200, 40, 10, 0};
  writeBmp24(file("three.bmp"), 3, 1, [&](int x, int) { return x == 0 ? black : x == 1 ? grey : colour; });
  writePng32(file("alpha.png"), 2, 2, {10, 20, 30, 0x40});
  auto d = makeDevice();
  struct Case {
    const char* file;
    int flags;
    uint32_t want[3];
  } cases[] = {
      {"three.bmp", 0, {0xFF000000, 0xFF5A5A5A, 0xFFC8280A}},
      {"three.bmp", 2, {0x00FFFFFF, 0x5AFFFFFF, 0x53FFFFFF}}, // white with the mean as alpha
      {"three.bmp", 3, {0x00000000, 0x5A5A5A5A, 0x53C8280A}}, // colour kept
      {"three.bmp", 6, {0x00000000, 0xFF5A5A5A, 0xFFC8280A}}, // black transparent
      {"alpha.png", 2, {0x400A141E, 0x400A141E, 0}},          // the file's alpha stays
  };
  for (const Case& c : cases) {
    Canvas* canvas = d->loadCanvas(file(c.file), c.flags);
    ASSERT_NE(canvas, nullptr) << c.file << " " << c.flags;
    // The canvas width bounds the loop, so the third expected value of the two-pixel-wide PNG is
    // not read.
    for (int x = 0; x < canvas->getWidth(); ++x)
      EXPECT_EQ(pixelAt(*canvas, x, 0), c.want[x]) << c.file << " flags " << c.flags << " x " << x;
  }
}

TEST_F(DeviceFiles, TypeDetection) {
  // 0x7C00 sets the five red bits of a 15-bit pixel, which must widen to a full 0xFF when loaded.
  writeFile(file("plain.tga"), tga15(2, 2, 0x7C00)); // footer-less: only its name says TGA
  writeFile(file("plain"), tga15(2, 2, 0x7C00));
  writeFile(file("garbage.png"), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto d = makeDevice();
  Canvas* c = d->loadCanvas(file("plain.tga"), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getWidth(), 2);
  // The mask drops the alpha byte, so this checks the colour alone.
  EXPECT_EQ(pixelAt(*c, 0, 0) & 0xFFFFFF, 0xFF0000u);
  // The same bytes fail without the extension, as nothing in them identifies the type. The garbage
  // file shows the reverse: an extension does not make up for contents that cannot be decoded.
  EXPECT_EQ(d->loadCanvas(file("plain"), 0), nullptr);
  EXPECT_EQ(d->loadCanvas(file("garbage.png"), 0), nullptr);
  EXPECT_EQ(d->loadCanvas(file("missing.bmp"), 0), nullptr);
  // The failed loads must leave no canvas behind: the count is the one good image plus the two
  // canvases a new device already has.
  EXPECT_EQ(d->canvasCount(), 1u + 2);
}

// A header that promises an image larger than allowed is refused before
// anything is decoded: each file is only its 54 header bytes.
TEST_F(DeviceFiles, ImagesTooLargeAreRefused) {
  struct Case {
    const char* what;
    uint32_t width, height;
  } cases[] = {
      {"one column past 2^26 pixels", 8193, 8192},
      {"higher than 16384", 1, 16385},
      {"wider than 16384", 16385, 1},
  };
  auto d = makeDevice();
  // Each size is just past a limit. 8193 by 8192 is 67117056 pixels, 8192 more than 2^26, though
  // both sides are below 16384, so the area check has to catch it.
  for (const Case& c : cases) {
    std::vector<uint8_t> header = {'B', 'M'};
    // The fields are the file size, a reserved zero, the offset of the pixels, the size of the
    // info header, and then width and height. With the two-byte mark, two 16-bit fields and six
    // zero words this makes 2 + 24 + 4 + 24 = 54 bytes.
    for (uint32_t v : {54u, 0u, 54u, 40u, c.width, c.height}) put32(header, v);
    put16(header, 1);
    put16(header, 24);
    for (int i = 0; i < 6; ++i) put32(header, 0);
    writeFile(file("huge.bmp"), header);
    EXPECT_EQ(d->loadCanvas(file("huge.bmp"), 0), nullptr) << c.what;
  }
  EXPECT_EQ(d->canvasCount(), 2u); // the buffers only
}

TEST_F(DeviceFiles, FittedTextureIsScaledTopDown) {
  // Each stored row its own colour; stored row 0 is the bottom of the picture.
  writeBmp24(file("strip.bmp"), 100, 60, [](int, int row) { return Rgba{uint8_t(row * 4), 0, uint8_t(255 - row), 0}; });
  auto d = makeDevice();
  // The name differs from the stored one in case, so this load also relies on the lookup ignoring
  // case. The texture flags fit the 100 by 60 picture to 128 by 64.
  Canvas* c = d->loadCanvas(file("Strip.BMP"), kCanvasManagedTexture | kCanvasColorTexture);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getWidth(), 128);
  EXPECT_EQ(c->getHeight(), 64);
  // Scaling repeats whole rows without blending: canvas row y shows stored row 59 - y * 60 / 64.
  // Row 0 gives 59, and row 63 gives 59 - 59 = 0. The highest red value is 59 * 4 = 236, so it
  // fits in a byte and each row keeps a distinct colour.
  auto rowColour = [](int row) { return 0xFF000000u | uint32_t(row * 4) << 16 | uint32_t(255 - row); };
  for (int x : {0, 77, 127}) {
    EXPECT_EQ(pixelAt(*c, x, 63), rowColour(0)) << "bottom row from the first stored row";
    EXPECT_EQ(pixelAt(*c, x, 0), rowColour(59)) << "top row from the last stored row";
  }
  // The copy writes every pixel of the canvas, whose memory it was given unset.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(pixelAt(*c, x, y), rowColour(59 - y * 60 / 64)) << x << "," << y;
}
