// Canvas drawing: lines, rectangles, ovals, blits, clipping and pixel access.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "canvas_fixture.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/pixel_format.h"

using namespace platform;

namespace {

using Points = std::set<std::pair<int, int>>;

Points litPixels(Canvas& c) {
  Points p;
  for (int y = 0; y < c.getHeight(); ++y)
    for (int x = 0; x < c.getWidth(); ++x)
      if (pixelAt(c, x, y) != 0xFF000000u) p.insert({x, y});
  return p;
}

} // namespace

TEST(CanvasLine, GoldenCases) {
  auto c = makeCanvas(12, 8);
  c->line(0, 0, 5, 2);
  EXPECT_EQ(litPixels(*c), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));
  EXPECT_EQ(c->getModified(), 6); // one change per pixel

  // A zero-length line is one pixel, where a longer line puts its end; also with an origin.
  c = makeCanvas(12, 8);
  c->setOrigin(2, 1);
  c->line(3, 4, 3, 4);
  EXPECT_EQ(litPixels(*c), (Points{{5, 5}}));
  auto d = makeCanvas(12, 8);
  d->setOrigin(2, 1);
  d->line(3, 4, 6, 4);
  EXPECT_TRUE(litPixels(*d).count({5, 5}));

  // Clipped to the viewport's last column and row.
  c = makeCanvas(12, 8);
  c->setViewport(2, 1, 5, 4); // columns 2..6, rows 1..4
  c->line(0, 0, 11, 0);
  c->line(-10, 2, 30, 2);
  c->line(4, -5, 4, 20);
  Points want;
  for (int x = 2; x <= 6; ++x) want.insert({x, 2});
  for (int y = 1; y <= 4; ++y) want.insert({4, y});
  EXPECT_EQ(litPixels(*c), want);

  // Wholly outside: nothing drawn, nothing counted.
  c = makeCanvas(12, 8);
  c->setViewport(2, 1, 5, 4);
  int before = c->getModified();
  c->line(0, 6, 11, 7);
  c->line(-5, -5, 1, 20);
  EXPECT_TRUE(litPixels(*c).empty());
  EXPECT_EQ(c->getModified(), before);
}

TEST(CanvasLine, HugeCoordinatesDrawAsSmallOnes) {
  const int big = 2000000000;
  struct Case {
    int x1, y1, x2, y2, sx1, sy1, sx2, sy2;
  } cases[] = {
      {-big, 5, big, 5, -100, 5, 100, 5},
      {-big, -big, big, big, -100, -100, 100, 100},
      {INT_MIN, 3, INT_MAX, 3, -1, 3, 50, 3},
      {7, INT_MIN, 7, INT_MAX, 7, -1, 7, 50},
  };
  for (const Case& k : cases) {
    auto a = makeCanvas(40, 30), b = makeCanvas(40, 30);
    a->line(k.x1, k.y1, k.x2, k.y2);
    b->line(k.sx1, k.sy1, k.sx2, k.sy2);
    EXPECT_EQ(picture(*a), picture(*b)) << k.x1 << "," << k.y1;
    EXPECT_FALSE(litPixels(*a).empty());
  }
  auto c = makeCanvas(40, 30);
  c->setOrigin(INT_MAX, INT_MAX); // the origin cannot wrap a point back inside
  c->line(0, 0, 10, 10);
  c->rect(0, 0, 10, 10, true);
  c->oval(0, 0, 10, 10, true);
  EXPECT_TRUE(litPixels(*c).empty());
}

// Drawing with viewport V must equal drawing unclipped and blanking outside V.
TEST(CanvasClipping, ViewportEqualsUnclippedThenBlanked) {
  const Rect v{7, 5, 27, 20};
  auto sprite = makeCanvas(9, 7);
  sprite->setColor(0xFF00FF00);
  sprite->rect(0, 0, 9, 7, true);
  sprite->setColor(0xFF000000);
  sprite->rect(3, 2, 3, 3, true); // a transparent hole for keyed blits
  sprite->setHandle(2, 1);

  using Draw = std::function<void(Canvas&)>;
  const std::pair<const char*, Draw> cases[] = {
      {"plot", [](Canvas& c) { for (int x = 0; x < 34; x += 3) c.plot(x, x / 2 + 2); }},
      {"rect solid", [](Canvas& c) { c.rect(3, 2, 10, 9, true); c.rect(20, 15, 20, 20, true); }},
      {"rect outline", [](Canvas& c) { c.rect(3, 2, 10, 9, false); c.rect(10, 8, 30, 30, false); c.rect(0, 0, 34, 24, false); }},
      {"oval solid", [](Canvas& c) { c.oval(2, 1, 14, 11, true); c.oval(18, 10, 16, 13, true); }},
      {"oval outline cut at top", [](Canvas& c) { c.oval(9, -3, 15, 16, false); c.oval(4, 2, 9, 12, false); }},
      {"oval outline cut below", [](Canvas& c) { c.oval(11, 12, 13, 12, false); }},
      {"solid blit", [&](Canvas& c) { c.blit(5, 4, *sprite, 0, 0, 9, 7, true); c.blit(24, 17, *sprite, 1, 1, 8, 6, true); }},
      {"keyed blit", [&](Canvas& c) { c.blit(5, 4, *sprite, 0, 0, 9, 7, false); c.blit(24, 17, *sprite, 0, 0, 9, 7, false); }},
  };
  for (auto& [name, draw] : cases) {
    SCOPED_TRACE(name);
    for (int originX : {0, 3}) {
      auto clipped = makeCanvas(34, 24), full = makeCanvas(34, 24);
      for (Canvas* c : {clipped.get(), full.get()}) {
        c->setColor(0xFFFF0000);
        c->setOrigin(originX, -1);
      }
      clipped->setViewport(v.left, v.top, v.width(), v.height());
      draw(*clipped);
      draw(*full);
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 34; ++x)
          if (x < v.left || x >= v.right || y < v.top || y >= v.bottom) {
            full->lock();
            full->setPixelFast(x, y, 0);
            full->unlock();
          }
      EXPECT_EQ(picture(*clipped), picture(*full)) << "origin " << originX;
      EXPECT_GT(litPixels(*clipped).size(), 0u);
    }
  }
}

TEST(CanvasShapes, GoldenOvals) {
  struct Case {
    int size;
    bool solid;
    const char* want;
  } cases[] = {
      {4, true, ".XX.\nXXXX\nXXXX\n.XX.\n"},
      {4, false, ".XX.\nX..X\nX..X\n.XX.\n"},
      {5, true, ".XXX.\nXXXXX\nXXXXX\nXXXXX\n.XXX.\n"},
      {5, false, ".XXX.\nX...X\nX...X\nX...X\n.XXX.\n"},
  };
  for (const Case& k : cases) {
    auto c = makeCanvas(k.size, k.size);
    c->oval(0, 0, k.size, k.size, k.solid);
    EXPECT_EQ(picture(*c), k.want) << k.size << " " << k.solid;
    EXPECT_EQ(c->getModified(), 1);
  }
  // A circle is symmetric about its centre.
  auto c = makeCanvas(21, 21);
  c->oval(0, 0, 21, 21, false);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) ASSERT_EQ(c->getPixel(x, y), c->getPixel(20 - x, 20 - y)) << x << "," << y;
}

TEST(CanvasShapes, RectangleOutlinesPartlyOutside) {
  auto c = makeCanvas(8, 6);
  c->rect(-2, 1, 6, 4, false); // left edge outside the canvas
  c->rect(5, -1, 5, 9, false);  // top, right and bottom edges outside
  EXPECT_EQ(picture(*c), ".....X..\n"
                         "XXXX.X..\n"
                         "...X.X..\n"
                         "...X.X..\n"
                         "XXXX.X..\n"
                         ".....X..\n");
  c = makeCanvas(6, 4);
  c->rect(1, 1, 1, 2, false); // a strip of width 1 is filled
  c->rect(3, 2, 3, 1, false);
  EXPECT_EQ(picture(*c), "......\n.X....\n.X.XXX\n......\n");
  EXPECT_EQ(c->getModified(), 2);
  c->rect(10, 10, 3, 3, true); // nothing to draw, nothing counted
  c->rect(2, 2, 0, 5, true);
  EXPECT_EQ(c->getModified(), 2);
}

TEST(CanvasState, ViewportAndPixelAccess) {
  auto c = makeCanvas(10, 10, kR5G6B5);
  c->setViewport(20, 20, 5, 5);
  int x, y, w, h;
  c->getViewport(x, y, w, h);
  EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(0, 0, 0, 0));
  c->cls();
  c->plot(0, 0);
  c->setViewport(-3, 2, 8, 100);
  c->getViewport(x, y, w, h);
  EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(0, 2, 5, 8));
  // Outside the viewport reading gives the mask colour (black, opaque without alpha).
  EXPECT_EQ(c->getPixel(9, 9), 0xFF000000u);
  c->setPixel(1, 3, 0xFFFFFFFF);
  EXPECT_EQ(c->getPixel(1, 3), 0xFFF8FCF8u); // quantised to the format
  c->setColor(0x00123456);
  EXPECT_EQ(c->getColor(), c->getFormat().toARGB(c->getFormat().fromARGB(0xFF123456)));
}

TEST(CanvasState, LockingMends) {
  auto c = makeCanvas(4, 4);
  c->unlock(); // an extra unlock does not go below zero
  EXPECT_EQ(c->getLockCount(), 0);
  c->lock();
  c->lock();
  EXPECT_EQ(c->getLockCount(), 2);
  EXPECT_EQ(c->getSurface()->lockCount(), 1); // the surface is locked once
  // Fast operations ignore positions outside the surface.
  c->setPixelFast(-1, 0, 0xFFFFFFFF);
  c->setPixelFast(4, 0, 0xFFFFFFFF);
  c->setPixelFast(0, 400000, 0xFFFFFFFF);
  EXPECT_EQ(c->getPixelFast(-1, 0), 0u);
  EXPECT_EQ(c->getModified(), 0);
  c->unlock();
  c->unlock();
  c->unlock();
  EXPECT_EQ(c->getLockCount(), 0);
  EXPECT_EQ(c->getSurface()->lockCount(), 0);

  // A lock that fails leaves no pixel pointer; nothing is written through it.
  c->getSurface()->markLost();
  c->lock();
  EXPECT_EQ(c->getLockBits(), nullptr);
  c->setPixelFast(1, 1, 0xFFFFFFFF);
  EXPECT_EQ(c->getPixelFast(1, 1), 0u);
  c->unlock();
  c->line(0, 0, 3, 3);
  c->setPixel(2, 2, 0xFFFFFFFF);
  c->getSurface()->restore();
  EXPECT_TRUE(litPixels(*c).empty());
}

TEST(CanvasPixels, CopyPixelAndBlitAcrossFormats) {
  auto a = makeCanvas(4, 4, kA8R8G8B8), b = makeCanvas(4, 4, kA8R8G8B8);
  a->setPixel(1, 1, 0x80112233);
  b->setOrigin(1, 0);
  b->copyPixel(1, 2, *a, 1, 1); // lands at (2, 2) of b
  EXPECT_EQ(b->getModified(), 0); // raw copies count no change
  b->setOrigin(0, 0);
  EXPECT_EQ(b->getPixel(2, 2), 0x80112233u);
  auto wide = makeCanvas(4, 4, kR5G6B5);
  wide->lock();
  b->lock();
  wide->copyPixelFast(0, 0, *b, 2, 2); // depths differ: nothing copied
  b->unlock();
  wide->unlock();
  EXPECT_EQ(wide->getPixel(0, 0), 0xFF000000u);

  // A blit between formats converts; the key is the source's mask colour.
  auto src = makeCanvas(2, 1, kX8R8G8B8), dst = makeCanvas(2, 1, kR5G6B5);
  src->setPixel(0, 0, 0xFFFFFFFF);
  dst->setColor(0xFF0000FF);
  dst->rect(0, 0, 2, 1, true);
  dst->blit(0, 0, *src, 0, 0, 2, 1, false);
  EXPECT_EQ(dst->getPixel(0, 0), 0xFFF8FCF8u);
  EXPECT_EQ(dst->getPixel(1, 0), 0xFF0000F8u);
}

TEST(CanvasState, BackupAndRestore) {
  auto c = makeCanvas(3, 3);
  c->setPixel(1, 1, 0xFF445566);
  c->backup();
  ASSERT_TRUE(c->hasBackup());
  c->cls();
  c->restore();
  EXPECT_FALSE(c->hasBackup());
  EXPECT_EQ(c->getPixel(1, 1), 0xFF445566u);
}

// A run of pixels writes what the same pixels written one by one write, in
// 32- and 16-bit layouts, with the parts outside the surface left out and one
// change counted for the run.
TEST(CanvasPixels, RunsMatchSinglePixels) {
  struct Case {
    int x, y, count;
  } cases[] = {{0, 0, 6}, {2, 1, 3}, {-2, 2, 5}, {4, 3, 9}, {-3, 0, 12}, {0, -1, 6}, {0, 4, 6}, {1, 1, 0}, {6, 0, 2}};
  const uint32_t run[12] = {0xFF102030, 0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFFABCDEF, 0xFF123456,
                            0xFF654321, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF111111, 0xFFEEEEEE};
  for (const PixelLayout& layout : {kX8R8G8B8, kA8R8G8B8, kR5G6B5})
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << k.x << "," << k.y << " x" << k.count << " bits " << layout.bitCount);
      auto runs = makeCanvas(6, 4, layout), singles = makeCanvas(6, 4, layout);
      runs->lock();
      const int before = runs->getModified();
      runs->setPixelsFast(k.x, k.y, run, k.count);
      const bool inside = k.y >= 0 && k.y < 4 && k.count > 0 && k.x < 6 && k.x + k.count > 0;
      EXPECT_EQ(runs->getModified() - before, inside ? 1 : 0);
      runs->unlock();
      singles->lock();
      for (int i = 0; i < k.count; ++i) singles->setPixelFast(k.x + i, k.y, run[i]);
      singles->unlock();
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(pixelAt(*runs, x, y), pixelAt(*singles, x, y)) << x << "," << y;
    }
}

// Scaled and flipped surface copies convert each pixel as reading it from the
// source and writing it to the target would, between every pair of layouts.
TEST(CanvasPixels, ScaledCopiesConvertAsSinglePixels) {
  const PixelLayout layouts[] = {kX8R8G8B8, kA8R8G8B8, kR5G6B5};
  for (const PixelLayout& from : layouts)
    for (const PixelLayout& to : layouts) {
      SCOPED_TRACE(::testing::Message() << from.bitCount << "/" << from.alphaMask << " to " << to.bitCount << "/"
                                        << to.alphaMask);
      auto src = Surface::create({5, 3, from, SurfaceMemory::system});
      auto dst = Surface::create({7, 4, to, SurfaceMemory::system});
      const PixelFormat sf(from), df(to);
      uint8_t* s = src->lock();
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
          const uint32_t raw = 0x17A35C00u * uint32_t(x + 1) ^ 0x9E3779B9u * uint32_t(y + 3);
          std::memcpy(s + y * src->pitch() + x * sf.bytesPerPixel, &raw, size_t(sf.bytesPerPixel));
        }
      src->unlock();
      copySurfaceScaled(*dst, 0, 0, 7, 4, *src, 0, 2, 5, -3);
      const uint8_t* in = src->lock();
      const uint8_t* out = dst->lock();
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
          const int sx = x * 5 / 7, sy = 2 + y * -3 / 4;
          uint8_t want[4] = {};
          df.writePixel(want, sf.readPixel(in + sy * src->pitch() + sx * sf.bytesPerPixel));
          ASSERT_EQ(std::memcmp(out + y * dst->pitch() + x * df.bytesPerPixel, want, size_t(df.bytesPerPixel)), 0)
              << x << "," << y;
        }
      src->unlock();
      dst->unlock();
    }
}
