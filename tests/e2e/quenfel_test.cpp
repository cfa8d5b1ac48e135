// Quenfel as a user meets it, in a real X server: the window opens, clicks place
// points and springs, a right click anchors a point, Space lets the chain fall,
// and closing the window asks first: Escape keeps the program, Return ends it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/x_session.h"

using namespace std::chrono_literals;
using xsession::pause;
using xsession::Screenshot;
using xsession::xdotool;

namespace {

constexpr uint32_t kBackground = 0x101420;
constexpr uint32_t kAnchor = 0xFF9628;
constexpr uint32_t kFreePoint = 0xF0F0F0;
constexpr uint32_t kRestingSpring = 0x50B4FF;
// The controls are drawn above this line; the test's drawing lies below it.
constexpr int kDrawingTop = 170;

bool drawn(uint32_t pixel) { return pixel != kBackground; }

// How many pixels of the rows are drawn, and their mean row.
struct Ink {
  long count = 0;
  double meanY = 0;
};

Ink inkOf(const Screenshot& shot, int top = kDrawingTop, int bottom = -1) {
  Ink ink;
  if (bottom < 0) bottom = shot.height;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (drawn(shot.at(x, y))) {
        ++ink.count;
        ink.meanY += y;
      }
  if (ink.count) ink.meanY /= double(ink.count);
  return ink;
}

std::string id(unsigned long window) { return std::to_string(window); }

// The first full-sized screenshot that satisfies `shows`, or the last one taken.
template <typename Condition>
Screenshot waitForScreen(unsigned long window, Condition shows,
                         std::chrono::milliseconds limit = 10s) {
  return xsession::waitForScreenshot(
      window, [&](const Screenshot& s) { return s.width == 800 && s.height == 600 && shows(s); },
      limit);
}

// One click, then the frame that shows `colour` where it clicked, so that the
// program sees every click on its own, however slowly it runs.
// A click that left the background untouched did not reach the program (a
// window just mapped may miss its first events): it is sent again.
void click(unsigned long window, int x, int y, int button, uint32_t colour) {
  Screenshot shot;
  for (int attempt = 0; attempt < 3; ++attempt) {
    xdotool("mousemove --window " + id(window) + " " + std::to_string(x) + " " +
            std::to_string(y) + " click " + std::to_string(button));
    shot = waitForScreen(window, [&](const Screenshot& s) { return s.at(x, y) == colour; }, 4s);
    if (shot.at(x, y) != kBackground) break;
  }
  EXPECT_EQ(shot.at(x, y), colour) << "the click at " << x << ", " << y << " shows nothing";
}

// The close prompt: a window of the program's title besides its main window.
unsigned long waitForPrompt(unsigned long mainWindow) {
  for (int tries = 0; tries < 100; ++tries) {
    for (unsigned long w : xsession::windowsNamed("Quenfel"))
      if (w != mainWindow) return w;
    pause(100ms);
  }
  return 0;
}

void answerPrompt(unsigned long prompt, const char* key) {
  xdotool("windowfocus " + id(prompt));
  pause(200ms);
  xdotool(std::string("key ") + key);
}

} // namespace

TEST(Quenfel, PlacesPointsAndSpringsSimulatesAndEndsAfterTheClosePrompt) {
  xsession::VirtualScreen screen(1024, 768);
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  xsession::ChildProcess quenfel({QUENFEL});
  ASSERT_TRUE(quenfel.started());
  unsigned long window = xsession::waitForWindow(quenfel, "Torva Runtime Class", 800, 600, 30s);
  ASSERT_NE(window, 0u) << "no 800 x 600 window appeared"
                        << (quenfel.running() ? "" : "; the program ended");
  EXPECT_EQ(xsession::windowName(window), "Quenfel");

  // The first frames: the background and the controls.
  Screenshot empty = waitForScreen(window, [](const Screenshot& s) {
    return s.at(790, 590) == kBackground && inkOf(s).count == 0;
  });
  ASSERT_EQ(empty.width, 800);
  ASSERT_EQ(empty.at(790, 590), kBackground) << "the program draws no frames";
  EXPECT_GT(inkOf(empty, 0, kDrawingTop).count, 500) << "no controls shown";

  // A chain of three points and two springs, hung from its first point.
  click(window, 300, 300, 1, kFreePoint);
  click(window, 400, 300, 1, kFreePoint);
  click(window, 500, 300, 1, kFreePoint);
  click(window, 300, 300, 3, kAnchor);
  Screenshot placed = xsession::screenshot(window);
  placed.save("quenfel_placed.ppm");
  EXPECT_EQ(placed.at(300, 300), kAnchor);
  EXPECT_EQ(placed.at(400, 300), kFreePoint);
  EXPECT_EQ(placed.at(500, 300), kFreePoint);
  EXPECT_EQ(placed.at(350, 300), kRestingSpring);
  EXPECT_EQ(placed.at(450, 300), kRestingSpring);
  Ink before = inkOf(placed);
  ASSERT_GT(before.count, 150);

  // Space starts the simulation: the chain swings down from its anchor.
  xdotool("key space");
  Screenshot fallen = waitForScreen(
      window, [&](const Screenshot& s) { return inkOf(s).meanY > before.meanY + 30; });
  fallen.save("quenfel_fallen.ppm");
  Ink after = inkOf(fallen);
  EXPECT_GT(after.meanY, before.meanY + 30) << "the chain did not fall";
  EXPECT_GT(after.count, 150);
  EXPECT_EQ(fallen.at(300, 300), kAnchor) << "the anchor moved";
  EXPECT_NE(fallen.at(500, 300), kFreePoint) << "the free end did not move";
  EXPECT_NE(fallen.at(450, 300), kRestingSpring) << "the spring did not move";

  // Closing asks first; Escape cancels and the program goes on.
  ASSERT_TRUE(xsession::requestClose(window));
  unsigned long prompt = waitForPrompt(window);
  ASSERT_NE(prompt, 0u) << "no close prompt";
  answerPrompt(prompt, "Escape");
  EXPECT_EQ(quenfel.waitFor(1500ms), -1) << "ended although the prompt was cancelled";

  // Return answers OK: the program ends with exit code 0.
  ASSERT_TRUE(xsession::requestClose(window));
  prompt = waitForPrompt(window);
  ASSERT_NE(prompt, 0u) << "no close prompt the second time";
  answerPrompt(prompt, "Return");
  int status = quenfel.waitFor(20s);
  ASSERT_NE(status, -1) << "still running after OK";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
