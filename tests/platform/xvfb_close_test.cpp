// The stand-alone executable in a real X server: its hidden main window is
// found by its window class and closed the way a window manager closes it when
// the user asks (WM_DELETE_WINDOW); the program ends at its next pump.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/x_session.h"

using namespace std::chrono_literals;

TEST(StandaloneInXServer, ClosingTheWindowEndsTheProgramAtItsNextPump) {
  xsession::VirtualScreen server(640, 480);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  unsetenv("SDL_AUDIODRIVER");

  xsession::ChildProcess program({TORVA_STANDALONE});
  ASSERT_TRUE(program.started());
  unsigned long window = xsession::findWindowByClass("Torva Runtime Class");
  ASSERT_NE(window, 0u) << "no window of class \"Torva Runtime Class\"";
  EXPECT_EQ(program.waitFor(300ms), -1) << "ended before the close";

  ASSERT_TRUE(xsession::requestClose(window));
  int status = program.waitFor(20s);
  ASSERT_NE(status, -1) << "still running after its window was closed";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
