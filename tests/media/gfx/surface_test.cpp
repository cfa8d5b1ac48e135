// Software surfaces: sizes, fills, blits (overlapping, keyed), stretching, loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/video/surface.h"

using namespace platform;

namespace {

// Hands back null when Surface::create() refuses the size, which the size test relies on;
// elsewhere the sizes are valid and the result is used directly.
std::shared_ptr<Surface> make(int w, int h, const PixelLayout& l = kX8R8G8B8) {
  return Surface::create({w, h, l, SurfaceMemory::video});
}

// For 4-byte layouts only, and not for a lost surface, whose lock() returns null. The reference is
// used after unlock(), so it is good only while the surface lives and keeps its memory.
uint32_t& at(Surface& s, int x, int y) {
  uint8_t* bits = s.lock();
  s.unlock();
  return reinterpret_cast<uint32_t*>(bits + y * s.pitch())[x];
}

// Below a width of 100 every pixel gets its own value, which tells where it came from: 405 is row
// 4, column 5.
void numbered(Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) at(s, x, y) = uint32_t(y * 100 + x);
}

} // namespace

TEST(Surface, SizesAreCheckedBeforeAllocating) {
  EXPECT_EQ(make(0, 5), nullptr);
  EXPECT_EQ(make(5, -1), nullptr);
  EXPECT_EQ(make(Surface::kMaxSide + 1, 1), nullptr);
  // 20000 x 20000 x 4 bytes would wrap a 32-bit size.
  EXPECT_EQ(make(20000, 20000), nullptr);
  EXPECT_EQ(Surface::create({4, 4, {12, 0xF00, 0xF0, 0xF, 0}}), nullptr); // no whole bytes
  // Three pixels of 3 bytes fill 9 bytes, and the pitch rounds that up to 12.
  auto s = make(3, 2, kR8G8B8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pitch(), 12); // rows padded to 4 bytes
  auto m = Surface::create({8, 2, kA8R8G8B8, SurfaceMemory::video, true, true, true});
  ASSERT_NE(m, nullptr);
  int levels = 0;
  // Each level halves both sides but never goes below 1, and the chain ends after 1x1.
  for (Surface* l = m.get(); l; l = l->nextMipLevel()) ++levels;
  EXPECT_EQ(levels, 4); // 8x2, 4x1, 2x1, 1x1
}

// Fresh memory reads as zero on every mip level, whether a level is first read
// by a blit or a lock; memory left for the caller to write still has zero row
// padding. Every level counts towards the size before it has memory.
TEST(Surface, FreshLevelsReadZeroAndPaddingStaysZero) {
  struct Case {
    PixelLayout layout;
    int w, h;
  } cases[] = {{kA8R8G8B8, 8, 2}, {kR8G8B8, 5, 3}, {kR5G6B5, 3, 5}};
  for (const Case& c : cases) {
    const SurfaceDesc d{c.w, c.h, c.layout, SurfaceMemory::system, true, true, true};
    const int bpp = c.layout.bytesPerPixel();
    auto zeroed = Surface::create(d);
    ASSERT_NE(zeroed, nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(zeroed->byteSize(), Surface::bytesFor(d)) << c.w << "x" << c.h;
    Surface* level1 = zeroed->nextMipLevel();
    ASSERT_NE(level1, nullptr);
    auto target = Surface::create({level1->width(), level1->height(), c.layout});
    // The target is filled with ones first, so the zeros found later can only have come from the
    // blit. That blit is also the first read of level1, while the level below it is first read by
    // the lock in the loop.
    ASSERT_TRUE(target->fill(target->bounds(), 1));
    ASSERT_TRUE(target->blit(target->bounds(), *level1, level1->bounds()));
    for (Surface* l : {target.get(), zeroed.get(), level1, level1->nextMipLevel()}) {
      const uint8_t* bits = l->lock();
      ASSERT_NE(bits, nullptr);
      const size_t bytes = size_t(l->pitch()) * size_t(l->height());
      EXPECT_TRUE(std::all_of(bits, bits + bytes, [](uint8_t b) { return b == 0; }))
          << c.w << "x" << c.h << " level " << l->width() << "x" << l->height();
      l->unlock();
    }

    { std::vector<uint8_t> junk(size_t(zeroed->pitch()) * size_t(c.h), 0xAB); } // memory the next may get
    auto unset = Surface::create(d, SurfacePixels::writtenFirst);
    ASSERT_NE(unset, nullptr);
    for (Surface* l = unset.get(); l; l = l->nextMipLevel()) {
      const uint8_t* bits = l == unset.get() ? l->lock() : l->lockToOverwrite();
      ASSERT_NE(bits, nullptr);
      for (int y = 0; y < l->height(); ++y)
        for (int i = l->width() * bpp; i < l->pitch(); ++i)
          ASSERT_EQ(bits[y * l->pitch() + i], 0) << c.w << "x" << c.h << " level " << l->width() << " row " << y;
      l->unlock();
    }
  }
}

TEST(Surface, FillsAndBlitsRefuseRectanglesOutside) {
  auto a = make(10, 10), b = make(10, 10);
  // Right and bottom are exclusive: 10 is the last value allowed on this surface and 11 is
  // refused. A rectangle with no width, such as {2, 2, 2, 5}, is refused as well, not treated as
  // an empty success.
  EXPECT_FALSE(a->fill({-1, 0, 3, 3}, 1));
  EXPECT_FALSE(a->fill({0, 0, 11, 3}, 1));
  EXPECT_FALSE(a->fill({2, 2, 2, 5}, 1));
  EXPECT_TRUE(a->fill({0, 0, 10, 10}, 7));
  // Each refused call has one bad rectangle, first the destination and then the source, so both
  // checks are exercised separately.
  EXPECT_FALSE(b->blit({8, 8, 12, 12}, *a, {0, 0, 4, 4}));
  EXPECT_FALSE(b->blit({0, 0, 4, 4}, *a, {7, 7, 11, 11}));
  EXPECT_FALSE(b->stretchBlit({0, 0, 20, 20}, *a, {0, 0, 10, 10}));
  EXPECT_FALSE(b->stretchBlit({0, 0, 5, 5}, *a, {-1, 0, 10, 10}));
  auto c = make(10, 10, kR5G6B5);
  EXPECT_FALSE(c->blit({0, 0, 4, 4}, *a, {0, 0, 4, 4})); // layouts differ
}

TEST(Surface, OverlappingBlitsCopyAsFromASnapshot) {
  // The shifts go along rows, along columns and diagonally, both ways. A copy in one fixed order
  // would, for some of them, read pixels it had already overwritten.
  const int shifts[][2] = {{3, 0}, {-3, 0}, {0, 2}, {0, -2}, {2, 2}, {-2, -1}, {1, -2}};
  for (bool keyed : {false, true}) {
    for (auto& d : shifts) {
      auto s = make(12, 9), snap = make(12, 9); // rows of 6: one wide block and a tail
      numbered(*s);
      numbered(*snap);
      // The source is 6 by 4 pixels, and the largest shifts, 3 either way, still keep the
      // destination inside the 12 columns.
      const Rect src{3, 3, 9, 7}, dst{3 + d[0], 3 + d[1], 9 + d[0], 7 + d[1]};
      const uint32_t key = 405; // one pixel of the source is transparent
      ASSERT_TRUE(s->blit(dst, *s, src, keyed ? std::optional<uint32_t>(key) : std::nullopt));
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
          // Pixels outside the destination keep their old value, and so does the one under the
          // transparent source pixel.
          uint32_t want = at(*snap, x, y);
          if (x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom) {
            uint32_t from = at(*snap, x - d[0], y - d[1]);
            if (!keyed || from != key) want = from;
          }
          ASSERT_EQ(at(*s, x, y), want) << keyed << " " << d[0] << "," << d[1] << " at " << x << "," << y;
        }
    }
  }
}

TEST(Surface, OverlappingKeyedBlitsOfSixteenBitRows) {
  // The copied run is 20 pixels long, so it overlaps itself by 17 pixels at a shift of 3 and by 11
  // at a shift of 9, in both directions.
  for (int dx : {3, -3, 9, -9}) {
    auto s = make(40, 1, kR5G6B5);
    uint16_t* px = reinterpret_cast<uint16_t*>(s->lock());
    s->unlock();
    std::vector<uint16_t> snap(40);
    // Every seventh pixel is 0, the key used below, which puts transparent pixels at 14, 21 and 28
    // of the source run. The rest are distinct.
    for (int x = 0; x < 40; ++x) snap[x] = px[x] = uint16_t(x % 7 ? 1000 + x : 0);
    ASSERT_TRUE(s->blit({10 + dx, 0, 30 + dx, 1}, *s, {10, 0, 30, 1}, 0));
    for (int x = 0; x < 40; ++x) {
      uint16_t want = snap[x];
      if (x >= 10 + dx && x < 30 + dx && snap[x - dx]) want = snap[x - dx];
      ASSERT_EQ(px[x], want) << dx << " at " << x;
    }
  }
}

TEST(Surface, KeyedBlitInEveryPixelSize) {
  // Long enough rows for the wide paths and their tails; pixels 1 and 13 are the key.
  const int n = 21;
  for (const PixelLayout& l : {kR5G6B5, kR8G8B8, kA8R8G8B8}) {
    auto src = make(n, 1, l), dst = make(n, 1, l);
    const int bpp = l.bytesPerPixel();
    uint8_t* s = src->lock();
    uint8_t* d = dst->lock();
    // No byte of this pattern is 0, so only the two pixels cleared next can match the key. Nor
    // does any equal 0x99, so an untouched destination byte is plain to see.
    for (int i = 0; i < n * bpp; ++i) s[i] = uint8_t(i % 2 ? 0x11 : 0x22 + i), d[i] = 0x99;
    for (int key : {1, 13}) std::memset(s + key * bpp, 0, size_t(bpp));
    ASSERT_TRUE(dst->blit({0, 0, n, 1}, *src, {0, 0, n, 1}, 0));
    // The check goes byte by byte, and i / bpp finds the pixel: with 3 bytes each, pixel 13 covers
    // bytes 39 to 41.
    for (int i = 0; i < n * bpp; ++i)
      EXPECT_EQ(d[i], i / bpp == 1 || i / bpp == 13 ? 0x99 : s[i]) << bpp << " " << i;
  }
}

TEST(Surface, StretchTakesNearestPixels) {
  auto a = make(4, 2), b = make(8, 3);
  numbered(*a);
  ASSERT_TRUE(b->stretchBlit(b->bounds(), *a, a->bounds()));
  // Destination positions scale down with truncation: columns 0 and 1 take source column 0, and
  // rows 0, 1 and 2 take source rows 0, 0 and 1. The row must be divided before the multiplication
  // by 100.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(*b, x, y), uint32_t(y * 2 / 3 * 100 + x / 2));
}

TEST(Surface, WrapsExternalMemoryAndLosesNothingOnRestore) {
  std::vector<uint32_t> mem(6, 5);
  auto w = Surface::wrap(mem.data(), 3, 2, 12, kA8R8G8B8);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Surface::wrap(mem.data(), 3, 2, 8, kA8R8G8B8), nullptr); // pitch too small
  // The rectangle covers columns 1 and 2 of row 1, which are mem[4] and mem[5].
  EXPECT_TRUE(w->fill({1, 1, 3, 2}, 9));
  EXPECT_EQ(mem[4], 9u);
  // While lost, the surface refuses locks and fills. Restoring a wrapped surface must bring back
  // the same address, not fresh memory.
  w->markLost();
  EXPECT_EQ(w->lock(), nullptr);
  EXPECT_FALSE(w->fill({0, 0, 1, 1}, 1));
  w->restore();
  EXPECT_EQ(w->lock(), reinterpret_cast<uint8_t*>(mem.data()));
  w->unlock();
  w.reset();
  EXPECT_EQ(mem[5], 9u); // the memory stays the caller's
}
