// A full-screen program in a real X server, seen as a user sees it: what it
// draws on the front buffer shows on the screen without a flip.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/x_session.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// What the program drew, at places that lie inside or outside its rectangle
// whether the window covers the screen or not.
bool showsTheDrawing(const xsession::Screenshot& s) {
  return s.width >= 320 && s.height >= 240 && s.at(50, 50) == kRed && s.at(250, 200) == kBlue &&
         s.at(s.width - 1, s.height - 1) == kBlue;
}

} // namespace

// Without a window manager the window keeps its size when it asks for full
// screen, and shows the top left of the screen's content.
TEST(FullScreenInXServer, FrontBufferDrawingShowsWithoutAFlip) {
  xsession::VirtualScreen server(640, 480);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  xsession::ChildProcess program({TORVA_STANDALONE});
  ASSERT_TRUE(program.started());
  unsigned long window = xsession::findWindowByClass("Torva Runtime Class", true);
  ASSERT_NE(window, 0u) << "no window of class \"Torva Runtime Class\" showed";

  xsession::Screenshot shot = xsession::waitForScreenshot(window, showsTheDrawing, 5s);
  if (!showsTheDrawing(shot)) shot.save("fullscreen_front.ppm");
  ASSERT_GE(shot.width, 320);
  ASSERT_GE(shot.height, 240);
  EXPECT_EQ(shot.at(50, 50), kRed);
  EXPECT_EQ(shot.at(250, 200), kBlue);
  EXPECT_EQ(shot.at(shot.width - 1, shot.height - 1), kBlue);

  ASSERT_TRUE(xsession::requestClose(window));
  int status = program.waitFor(20s);
  ASSERT_NE(status, -1) << "still running after its window was closed";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
