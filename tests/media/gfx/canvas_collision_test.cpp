// Collision masks and pixel-exact tests against a per-pixel oracle.
#include <gtest/gtest.h>

#include <random>

#include "canvas_fixture.h"

using namespace platform;

namespace {

// Sparse random pixels: white on the black mask colour.
std::unique_ptr<Canvas> sprinkled(int w, int h, std::mt19937& rng, int percent) {
  auto c = makeCanvas(w, h);
  c->lock();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (int(rng() % 100) < percent) c->setPixelFast(x, y, 0xFFFFFFFF);
  c->unlock();
  return c;
}

bool solidAt(Canvas& c, int x, int y) {
  return x >= 0 && y >= 0 && x < c.getWidth() && y < c.getHeight() &&
         (c.getPixel(x, y) & 0xFFFFFF) != (c.getMask() & 0xFFFFFF);
}

bool oracle(Canvas& a, int ax, int ay, Canvas& b, int bx, int by) {
  ax -= a.getHandleX(), ay -= a.getHandleY(), bx -= b.getHandleX(), by -= b.getHandleY();
  for (int y = 0; y < a.getHeight(); ++y)
    for (int x = 0; x < a.getWidth(); ++x)
      if (solidAt(a, x, y) && solidAt(b, x + ax - bx, y + ay - by)) return true;
  return false;
}

bool rectOracle(Canvas& c, int x, int y, int rx, int ry, int rw, int rh) {
  for (int j = ry; j < ry + rh; ++j)
    for (int i = rx; i < rx + rw; ++i)
      if (solidAt(c, i - x + c.getHandleX(), j - y + c.getHandleY())) return true;
  return false;
}

} // namespace

TEST(CanvasCollision, MatchesPerPixelOracle) {
  std::mt19937 rng(12345);
  const int widths[] = {1, 31, 32, 33, 34, 64, 65};
  const int offsets[] = {0, 1, 31, 32, 33, 63, 64, -1, -31, -32, -33};
  int collisions = 0, total = 0;
  for (int wa : widths)
    for (int wb : widths) {
      auto a = sprinkled(wa, 3, rng, 8), b = sprinkled(wb, 4, rng, 8);
      b->setHandle(1, 0);
      for (int dx : offsets)
        for (int dy : {-2, 0, 1}) {
          bool want = oracle(*a, 0, 0, *b, dx, dy);
          ASSERT_EQ(a->collide(0, 0, *b, dx, dy, false), want) << wa << " " << wb << " " << dx << " " << dy;
          ASSERT_EQ(b->collide(dx, dy, *a, 0, 0, false), want) << "swapped " << wa << " " << wb << " " << dx;
          collisions += want, ++total;
        }
    }
  EXPECT_GT(collisions, total / 10); // the cases are not all misses
  EXPECT_LT(collisions, total);
}

TEST(CanvasCollision, RectanglesMatchOracle) {
  std::mt19937 rng(99);
  for (int w : {1, 31, 32, 33, 65}) {
    auto c = sprinkled(w, 5, rng, 10);
    for (int rx : {-3, 0, 1, 31, 32, 33}) {
      for (int rw : {1, 2, 31, 32, 33, 70}) {
        ASSERT_EQ(c->rectCollide(0, 0, rx, 1, rw, 3, false), rectOracle(*c, 0, 0, rx, 1, rw, 3))
            << w << " " << rx << " " << rw;
      }
    }
  }
}

TEST(CanvasCollision, BoxesTouchingDoNotCollide) {
  auto a = makeCanvas(8, 8), b = makeCanvas(8, 8); // both fully transparent
  EXPECT_FALSE(a->collide(0, 0, *b, 8, 0, true));
  EXPECT_FALSE(a->collide(0, 0, *b, 0, -8, true));
  EXPECT_TRUE(a->collide(0, 0, *b, 7, 7, true));
  EXPECT_FALSE(a->collide(0, 0, *b, 7, 7, false));
  EXPECT_FALSE(a->rectCollide(0, 0, 8, 0, 4, 4, true));
  EXPECT_TRUE(a->rectCollide(0, 0, 7, 0, 4, 4, true));
  a->plot(3, 3);
  EXPECT_TRUE(a->collide(0, 0, *a, 0, 0, false)); // itself, where it has a pixel
}

TEST(CanvasCollision, MaskKeptCurrent) {
  auto a = makeCanvas(40, 4), b = makeCanvas(40, 4);
  b->setColor(0xFFFF0000);
  b->rect(0, 0, 40, 4, true);
  a->plot(35, 2);
  EXPECT_TRUE(a->collide(0, 0, *b, 0, 0, false)); // both masks now exist

  // A drawing changes the next result.
  a->setColor(0xFF000000);
  a->plot(35, 2);
  EXPECT_FALSE(a->collide(0, 0, *b, 0, 0, false));

  // Changing the mask colour alone does not, until a drawing covers the pixels.
  b->setMask(0xFF0000);
  a->setColor(0xFFFFFFFF);
  a->plot(5, 1);
  EXPECT_TRUE(a->collide(0, 0, *b, 0, 0, false)) << "b's red still counts as solid";
  b->rect(0, 0, 10, 4, true); // rebuilds b's first mask word with the new mask colour
  EXPECT_FALSE(a->collide(0, 0, *b, 0, 0, false));

  // Writes under nested locks reach the mask at the outermost unlock.
  a->lock();
  a->lock();
  a->setPixelFast(36, 0, 0xFFFFFFFF); // over b's word that the red rectangle left alone
  a->unlock();
  EXPECT_FALSE(a->collide(0, 0, *b, 0, 0, false)) << "inner unlock must not rebuild";
  a->unlock();
  EXPECT_TRUE(a->collide(0, 0, *b, 0, 0, false));
}
