// Displays on SDL's offscreen driver: window geometry, what reaches the window
// and when (change counters, the repaint timer, Flip), the full-screen flip
// chain, and the emulated vertical blank under a clock of the test's own.
#include <vector>

#include "media/canvas.h"
#include "media/graphics_device.h"
#include "platform/sdl_display.h"
#include "platform/vertical_blank.h"
#include "platform/window.h"
#include "tests/display/graphics_fixture.h"

namespace {

using display_test::command;
using display_test::GraphicsTest;

using IntFn = int();

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBlack = 0;

// Whether two 0xRRGGBB colours agree to within what 16-bit pixels keep.
bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > 8 || d < -8) return false;
  }
  return true;
}

class PresentingTest : public GraphicsTest {
protected:
  // Lets the first repaint of a new display happen, so later counts start clean.
  uint64_t quiet() {
    pumpUntilPresented(platform::displayPresentCount(), 300);
    settle();
    return platform::displayPresentCount();
  }
  void fill(int buffer, int r, int g, int b) {
    setBuffer(buffer);
    clsColor(r, g, b);
    cls();
  }
};

TEST_F(PresentingTest, APlainWindowGetsTheRequestedClientCentredOnTheScreen) {
  graphics(800, 600, 0, 2);
  int w, h, x, y;
  SDL_GetWindowSize(sdlWindow(), &w, &h);
  SDL_GetWindowPosition(sdlWindow(), &x, &y);
  SDL_Rect screen;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(x, screen.x + (screen.w - 800) / 2);
  EXPECT_EQ(y, screen.y + (screen.h - 600) / 2);
  EXPECT_FALSE(SDL_GetWindowFlags(sdlWindow()) & SDL_WINDOW_RESIZABLE);
  EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow()) & SDL_WINDOW_SHOWN);
}

TEST_F(PresentingTest, AScaledWindowKeepsItsClientAndStretchesTheWholeCanvasIntoIt) {
  graphics(800, 600, 0, 3);
  int w, h;
  SDL_GetWindowSize(sdlWindow(), &w, &h);
  EXPECT_EQ(w, 400); // the client of the start-up window
  EXPECT_EQ(h, 300);
  EXPECT_EQ(command<IntFn>("GraphicsWidth")(), 800);
  EXPECT_EQ(command<IntFn>("GraphicsHeight")(), 600);

  fill(back(), 0, 0, 255);
  color(255, 0, 0);
  rect(0, 0, 400, 600); // the left half red
  flip();
  for (int y : {0, 150, 299}) {
    EXPECT_EQ(windowPixel(0, y), kRed);
    EXPECT_EQ(windowPixel(199, y), kRed);
    EXPECT_EQ(windowPixel(200, y), kBlue);
    EXPECT_EQ(windowPixel(399, y), kBlue);
  }
}

TEST_F(PresentingTest, BackBufferDrawingReachesTheWindowOnlyThroughFlip) {
  const uint64_t start = quiet();
  EXPECT_EQ(windowPixel(10, 10), kBlack);
  fill(back(), 255, 0, 0);
  // Several repaint ticks go by: the front counter did not change.
  EXPECT_EQ(pumpUntilPresented(start, 350), start);
  EXPECT_EQ(windowPixel(10, 10), kBlack);
  flip();
  EXPECT_EQ(platform::displayPresentCount(), start + 1);
  EXPECT_EQ(windowPixel(10, 10), kRed);
}

TEST_F(PresentingTest, FrontBufferDrawingShowsAfterARepaintTick) {
  const uint64_t start = quiet();
  fill(front(), 0, 255, 0);
  EXPECT_GT(pumpUntilPresented(start, 2000), start);
  EXPECT_EQ(windowPixel(200, 150), kGreen);
}

TEST_F(PresentingTest, AFlipWithNothingDrawnPresentsNothing) {
  quiet();
  flip();
  const uint64_t after = platform::displayPresentCount();
  flip();
  flip(1);
  EXPECT_EQ(platform::displayPresentCount(), after);
}

// The front counter is presented by the repaint timer; the back buffer is then
// drawn on as often, so its counter equals the one presented. The flip still
// shows the new frame.
TEST_F(PresentingTest, AFlipAfterBackBufferDrawingPresentsEvenWhenTheCountersMatch) {
  quiet();
  flip();
  Canvas* f = reinterpret_cast<Canvas*>(uintptr_t(front()));
  Canvas* b = reinterpret_cast<Canvas*>(uintptr_t(back()));
  const uint64_t start = platform::displayPresentCount();
  fill(front(), 0, 255, 0);
  ASSERT_GT(pumpUntilPresented(start, 2000), start);
  ASSERT_EQ(windowPixel(5, 5), kGreen);
  fill(back(), 0, 0, 255);
  ASSERT_EQ(b->getModified(), f->getModified());
  const uint64_t before = platform::displayPresentCount();
  flip();
  EXPECT_EQ(platform::displayPresentCount(), before + 1);
  EXPECT_EQ(windowPixel(5, 5), kBlue);
}

TEST_F(PresentingTest, FullScreenFlipSwapsTheBuffersAndShowsTheNewFront) {
  for (int depth : {16, 24, 32}) {
    SCOPED_TRACE(depth);
    graphics(640, 480, depth, 1);
    ASSERT_EQ(windowMode, kFullScreen);
    EXPECT_EQ(command<IntFn>("GraphicsDepth")(), depth);
    EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    fill(front(), 255, 0, 0);
    fill(back(), 0, 0, 255);
    const uint64_t before = platform::displayPresentCount();
    flip();
    EXPECT_TRUE(near(readPixel(5, 5, front()), kBlue));
    EXPECT_TRUE(near(readPixel(5, 5, back()), kRed));
    EXPECT_EQ(platform::displayPresentCount(), before + 1);
    int w, h;
    SDL_GetWindowSize(sdlWindow(), &w, &h);
    EXPECT_TRUE(near(windowPixel(w / 2, h / 2), kBlue));
    flip();
    EXPECT_TRUE(near(readPixel(5, 5, front()), kRed));
    EXPECT_TRUE(near(windowPixel(w / 2, h / 2), kRed));

    // Back to the window as it was.
    command<void()>("EndGraphics")();
    EXPECT_FALSE(SDL_GetWindowFlags(sdlWindow()) & SDL_WINDOW_FULLSCREEN);
    SDL_GetWindowSize(sdlWindow(), &w, &h);
    EXPECT_EQ(w * 1000 + h, 400300);
  }
}

// In full screen the front store is what the screen shows: drawing on it shows
// without a flip, whichever store the flips left in front.
TEST_F(PresentingTest, FullScreenFrontBufferDrawingShowsWithoutAFlip) {
  for (int flips : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << flips << " flips");
    graphics(640, 480, 32, 1);
    ASSERT_EQ(windowMode, kFullScreen);
    fill(back(), 0, 0, 255);
    for (int i = 0; i < flips; ++i) flip();
    const uint64_t start = quiet();
    fill(front(), 0, 255, 0);
    color(255, 0, 0);
    rect(0, 0, 320, 480); // the left half red
    EXPECT_GT(pumpUntilPresented(start, 2000), start);
    int w, h;
    SDL_GetWindowSize(sdlWindow(), &w, &h);
    EXPECT_TRUE(near(windowPixel(w / 4, h / 2), kRed));
    EXPECT_TRUE(near(windowPixel(w * 3 / 4, h / 2), kGreen));
  }
}

TEST(DisplayLifetime, ADisplayStillOpenWhenTheRuntimeGoesIsClosedWithIt) {
  for (int flags : {1, 0}) {
    SCOPED_TRACE(flags);
    PlatformRuntime* p = createPlatformRuntime(nullptr, "", nullptr, 0);
    ASSERT_NE(p, nullptr);
    GraphicsDevice* device = p->openGraphics(640, 480, 32, 0, flags);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(p->openGraphics(640, 480, 32, 0, flags), nullptr); // one at a time
    destroyPlatformRuntime(p);
    EXPECT_EQ(windowMode, kNoDisplay);
  }
}

class ManualClock final : public platform::FrameClock {
public:
  int64_t now = 1000000;
  int sleeps = 0;
  int64_t nowMicroseconds() override { return now; }
  void sleepUntil(int64_t t) override {
    ++sleeps;
    now = t > now ? t : now;
  }
};

TEST_F(PresentingTest, VWaitFlipAndScanLineFollowTheEmulatedBeam) {
  ManualClock clock;
  platform::setFrameClock(&clock);
  for (int mode : {2, 1}) {
    SCOPED_TRACE(mode);
    graphics(640, 480, 32, mode);
    const platform::VerticalBlank vb(0, 480); // the offscreen display has no refresh rate: 60
    const int64_t period = vb.periodMicroseconds();
    clock.now = period * 100 + period / 2;
    EXPECT_EQ(command<IntFn>("ScanLine")(), int((period / 2) * vb.lineCount() / period));
    command<void(int)>("VWait")(1);
    EXPECT_GT(clock.now, period * 100 + period / 2);
    EXPECT_LT(clock.now, period * 101);
    EXPECT_EQ(command<IntFn>("ScanLine")(), 0); // in the blank
    const int64_t blankStart = clock.now;
    flip(1); // inside a blank: to the start of the next one
    EXPECT_EQ(clock.now, blankStart + period);
    const int sleeps = clock.sleeps;
    flip(0);
    EXPECT_EQ(clock.sleeps, sleeps);
  }
  platform::setFrameClock(nullptr);
}

} // namespace
