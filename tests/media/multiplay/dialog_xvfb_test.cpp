// The "Start Multiplayer Game" dialog in a real X server, used the way a
// person uses it: Escape does nothing, the connection is picked from the
// drop-down list, a game heard on the network is joined by double click, a
// typed name creates a new game, and the close box cancels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "media/multiplay/multiplay_dialog.h"
#include "media/multiplay/multiplay_session.h"
#include "platform/net/session_net.h"
#include "tests/media/multiplay/net_test_support.h"
#include "tests/support/x_session.h"

namespace {

using namespace std::chrono_literals;
using xsession::pause;
using xsession::xdotool;

// Client-area points of the dialog's controls.
constexpr int kConnectionX = 100, kConnectionY = 46;
constexpr int kSecondConnectionY = 80; // in the dropped list
constexpr int kFirstGameX = 100, kFirstGameY = 95;
constexpr int kNameX = 100, kNameY = 261;
constexpr int kCreateX = 60, kCreateY = 300;

std::string id(unsigned long w) { return std::to_string(w); }

// The dialog's window once it has settled: SDL may replace a window it has
// just made (for another visual), so an id counts only when it is still the
// one found 300 ms later.
unsigned long waitForDialog() {
  unsigned long last = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::vector<unsigned long> found = xsession::windowsNamed(multiplay::kNetDialogCaption);
    unsigned long now = found.size() == 1 ? found.front() : 0;
    if (now && now == last) return now;
    last = now;
    pause(now ? 300ms : 100ms);
  }
  return 0;
}

void click(unsigned long w, int x, int y, int times = 1) {
  xdotool("mousemove --window " + id(w) + " " + std::to_string(x) + " " + std::to_string(y) +
          " click --repeat " + std::to_string(times) + " --delay 80 1");
  pause(200ms);
}

void pickTheConnection(unsigned long w) {
  click(w, kConnectionX, kConnectionY);
  click(w, kConnectionX, kSecondConnectionY);
}

// Runs the dialog here while a user thread works it.
template <typename F> int runWithUser(F user) {
  std::thread t([&] {
    const unsigned long w = waitForDialog();
    if (!w) {
      ADD_FAILURE() << "the dialog did not show";
      return;
    }
    xdotool("windowfocus " + id(w), true);
    pause(200ms);
    user(w);
  });
  const int result = multiplay::runNetGameDialog();
  t.join();
  // The next run must not find this dialog's window while the X server still has it.
  for (int tries = 0; tries < 100 && !xsession::windowsNamed(multiplay::kNetDialogCaption).empty(); ++tries)
    pause(50ms);
  return result;
}

TEST(NetDialogWindow, AUserJoinsAGameCreatesOneAndCloses) {
  xsession::VirtualScreen screen(800, 600);
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  platform::NetSession host(net_test::settings());
  ASSERT_TRUE(host.host("Xvfb Game"));

  EXPECT_EQ(runWithUser([](unsigned long w) {
              xdotool("key Escape");
              pause(300ms);
              EXPECT_EQ(xsession::windowsNamed(multiplay::kNetDialogCaption).size(), 1u) << "Escape closed it";
              pickTheConnection(w);
              pause(1500ms); // a refresh or two
              xsession::screenshot(w).save(TORVA_BINARY_DIR "/multiplay_dialog.ppm");
              click(w, kFirstGameX, kFirstGameY, 2);
            }),
            multiplay::kJoined);
  ASSERT_NE(multiplay::session(), nullptr);
  EXPECT_FALSE(multiplay::session()->isHost());
  multiplay::closeSession();

  EXPECT_EQ(runWithUser([](unsigned long w) {
              pickTheConnection(w);
              click(w, kNameX, kNameY);
              xdotool("type --delay 30 'Typed Game'");
              pause(200ms);
              click(w, kCreateX, kCreateY);
            }),
            multiplay::kCreated);
  platform::NetSession other(net_test::settings());
  EXPECT_TRUE(net_test::joinByName(other, "Typed Game"));
  other.close();
  multiplay::closeSession();

  EXPECT_EQ(runWithUser([](unsigned long w) {
              pickTheConnection(w);
              xsession::requestClose(w);
            }),
            multiplay::kNoSession);
  EXPECT_EQ(multiplay::session(), nullptr);
}

} // namespace
