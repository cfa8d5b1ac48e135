// The "Start Multiplayer Game" dialog: its controls' state and the procedure
// that answers what the user does with them (pick a connection, watch the
// games in progress refresh every second, join one by double click, or name
// and create a new one). A window of our own shows it; tests drive the same
// procedure through a seam without any display.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/net/session_net.h"

namespace platform {
class MessageQueue;
class Window;
} // namespace platform

namespace multiplay {

// Controls of the dialog, by their ids.
enum NetDialogControl : int {
  kCancelButton = 1011,
  kCreateButton = 1012,
  kNameEdit = 1013,
  kGameList = 1014,
  kConnectionBox = 1015,
};

// What a control reports along with its id.
enum NetDialogNotification : int { kClicked = 0, kSelectionChanged = 1, kDoubleClicked = 2 };

inline constexpr const char* kNetDialogCaption = "Start Multiplayer Game";
inline constexpr int kRefreshMs = 1000;
inline constexpr size_t kMaxGameName = 260;

struct NetListControl {
  std::vector<std::string> items;
  int selection = -1;
  bool enabled = true;
};

struct NetDialogControls {
  NetListControl connections; // the drop-down list
  NetListControl games;       // games in progress
  std::string name;           // name for a new game
  bool nameEnabled = true;
  bool createEnabled = true;
};

class NetGameDialog {
public:
  NetGameDialog();
  ~NetGameDialog();
  NetGameDialog(const NetGameDialog&) = delete;
  NetGameDialog& operator=(const NetGameDialog&) = delete;

  // What the window reports.
  void init();
  void close(); // the window's close box
  void command(int control, int notification);
  void timer();

  NetDialogControls& controls() { return controls_; }
  bool timerRunning() const { return timer_ != 0; }
  bool ended() const { return ended_; }
  int result() const { return result_; }

  // Shows a message box; the window's by default, a test's through the seam.
  std::function<void(const char* caption, const char* text)> showMessage;

private:
  bool selectConnection();
  bool refreshSessions();
  bool createGame();
  bool joinSelectedGame();
  void reset();
  void end(int result);
  void closeSession();
  void stopTimer() { timer_ = 0; }

  NetDialogControls controls_;
  std::vector<platform::SessionConnection> connections_; // index 0 is "<no connection>"
  std::vector<platform::SessionInfo> sessions_;
  int timer_ = 0;
  bool ended_ = false;
  int result_ = 0;
};

// Shows the dialog in a modal window of its own until it ends; the main
// window's messages go to its queue meanwhile. False when no window can be shown.
bool showNetGameDialog(NetGameDialog& dialog, platform::Window* mainWindow, platform::MessageQueue* mainQueue);

// Tests answer the dialog here in place of a window; null restores the window.
using NetDialogSeam = std::function<void(NetGameDialog&)>;
void setNetDialogSeam(NetDialogSeam seam);
const NetDialogSeam& netDialogSeam();

} // namespace multiplay
