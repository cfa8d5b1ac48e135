// Mip-map levels and their lazy rebuilding.
#include <gtest/gtest.h>

#include <random>

#include "canvas_fixture.h"

using namespace platform;

namespace {

// Works only for layouts of 4 bytes per pixel: y steps by the pitch in bytes, x in whole 32-bit
// values. The lock is held just long enough to get the address, so the read relies on the surface
// keeping its memory in place after unlock().
uint32_t pixelOf(const Surface& s, int x, int y) {
  Surface& m = const_cast<Surface&>(s);
  const uint8_t* bits = m.lock();
  m.unlock();
  return reinterpret_cast<const uint32_t*>(bits + y * s.pitch())[x];
}

uint32_t floorMean(std::initializer_list<uint32_t> px) {
  uint32_t out = 0;
  // Each channel is summed and divided apart from the others, so no carry crosses into the next
  // one. Three values of 0x80 and one of 0xFF give 639 / 4 = 159, so the channel becomes 0x9F.
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t sum = 0;
    for (uint32_t p : px) sum += p >> shift & 0xFF;
    out |= (sum / uint32_t(px.size())) << shift;
  }
  return out;
}

} // namespace

TEST(Mipmaps, LevelsAreFloorsOfMeans) {
  std::mt19937 rng(7);
  // 8x4 halves both ways, 4x1 and 1x4 have one side that cannot halve, and 5x3 has an odd column
  // and row left without a partner.
  for (auto [w, h] : {std::pair{8, 4}, {4, 1}, {1, 4}, {5, 3}}) {
    auto c = makeCanvas(w, h, kA8R8G8B8, kCanvasManagedTexture | kCanvasMipmapped, true);
    c->lock();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) c->setPixelFast(x, y, rng());
    c->unlock();
    // The levels are brought up to date by texSurface(), so it has to come after the pixels are
    // written and before the walk down the chain.
    Surface* top = c->texSurface();
    for (Surface* up = top; Surface* low = up->nextMipLevel(); up = low) {
      for (int y = 0; y < low->height(); ++y)
        for (int x = 0; x < low->width(); ++x) {
          uint32_t want;
          // A side of 1 has no second pixel to average, so the mean is taken over two pixels
          // instead of four.
          if (up->width() == 1) want = floorMean({pixelOf(*up, 0, 2 * y), pixelOf(*up, 0, 2 * y + 1)});
          else if (up->height() == 1) want = floorMean({pixelOf(*up, 2 * x, 0), pixelOf(*up, 2 * x + 1, 0)});
          else
            want = floorMean({pixelOf(*up, 2 * x, 2 * y), pixelOf(*up, 2 * x + 1, 2 * y),
                              pixelOf(*up, 2 * x, 2 * y + 1), pixelOf(*up, 2 * x + 1, 2 * y + 1)});
          ASSERT_EQ(pixelOf(*low, x, y), want) << w << "x" << h << " level " << low->width() << "x" << low->height();
        }
    }
  }
}

TEST(Mipmaps, RebuiltOnlyAfterAChange) {
  auto c = makeCanvas(4, 4, kA8R8G8B8, kCanvasManagedTexture | kCanvasMipmapped, true);
  c->setColor(0xFF808080);
  c->rect(0, 0, 4, 4, true);
  Surface* level1 = c->texSurface()->nextMipLevel();
  ASSERT_NE(level1, nullptr);
  EXPECT_EQ(pixelOf(*level1, 0, 0), 0xFF808080u);
  // Writing straight to the level goes round the canvas, which therefore sees no change and must
  // leave this marker alone at the next texSurface().
  level1->fill({0, 0, 2, 2}, 0x12345678); // stands for pixels nobody should rebuild
  c->texSurface();
  EXPECT_EQ(pixelOf(*level1, 1, 1), 0x12345678u);
  c->setColor(0xFFFFFFFF);
  c->plot(3, 3);
  c->texSurface();
  // The plotted pixel lies under (1, 1), yet the marker at (0, 0) must vanish too: one change
  // rebuilds the whole level.
  EXPECT_EQ(pixelOf(*level1, 0, 0), 0xFF808080u);
  EXPECT_EQ(pixelOf(*level1, 1, 1), floorMean({0xFF808080, 0xFF808080, 0xFF808080, 0xFFFFFFFF}));
}

// A canvas made around pixels already there (a loaded image) has its levels
// built at its first use as a texture, without any change to it.
TEST(Mipmaps, BuiltAtFirstUseOfAnUnchangedCanvas) {
  SurfaceDesc d{4, 4, kA8R8G8B8, SurfaceMemory::video};
  d.mipmapped = true;
  std::shared_ptr<Surface> surface = Surface::create(d);
  surface->fill({0, 0, 4, 4}, 0xFF204060);
  Canvas c(nullptr, surface, kCanvasManagedTexture | kCanvasMipmapped);
  Surface* level1 = c.texSurface()->nextMipLevel();
  ASSERT_NE(level1, nullptr);
  EXPECT_EQ(pixelOf(*level1, 1, 1), 0xFF204060u);
  ASSERT_NE(level1->nextMipLevel(), nullptr);
  EXPECT_EQ(pixelOf(*level1->nextMipLevel(), 0, 0), 0xFF204060u);
}
