// The procedure of the "Start Multiplayer Game" dialog. The dialog's session
// object exists only while a connection is selected; it becomes the game's
// session when a game is joined or created.
#include "media/multiplay/multiplay_dialog.h"

#include "media/multiplay/multiplay_session.h"
#include "platform/video/sdl/message_box.h"

namespace multiplay {

namespace {

constexpr const char* kErrorCaption = "DirPlay Error";

// Being local to the function, the slot is built on first use, so a seam can be set whatever the
// order of static initialization.
NetDialogSeam& seamSlot() {
  static NetDialogSeam seam;
  return seam;
}

} // namespace

void setNetDialogSeam(NetDialogSeam seam) { seamSlot() = std::move(seam); }
const NetDialogSeam& netDialogSeam() { return seamSlot(); }

NetGameDialog::NetGameDialog() : showMessage(platform::showMessageBox) {}

NetGameDialog::~NetGameDialog() = default;

void NetGameDialog::closeSession() {
  stopTimer();
  multiplay::closeSession();
}

// ---- Messages of the window ------------------------------------------------------

void NetGameDialog::init() {
  connections_.assign(1, {"<no connection>"});
  if (openSession()) {
    // A connection is offered only when a session object can be set up on it.
    for (const platform::SessionConnection& c : platform::listSessionConnections())
      if (platform::NetSession().initializeConnection("")) connections_.push_back(c);
    // The object served only to probe the connections. It goes now, so the dialog starts with none
    // and selectConnection makes a fresh one.
    multiplay::closeSession();
  }
  controls_.connections.items.clear();
  for (const platform::SessionConnection& c : connections_) controls_.connections.items.push_back(c.name);
  controls_.connections.selection = -1;
  timer_ = 0;
}

void NetGameDialog::close() { end(kNoSession); }

void NetGameDialog::command(int control, int notification) {
  // Once the dialog has ended, late events are ignored, so result_ keeps the value that ended it.
  if (ended_) return;
  if (notification == kClicked) {
    if (control == kCancelButton) {
      end(kNoSession);
    } else if (control == kCreateButton || control == kNameEdit) {
      // A failed attempt leaves the dialog open with the typed name intact, so the user can try
      // again.
      if (createGame()) end(kCreated);
    }
  } else if (notification == kSelectionChanged && control == kConnectionBox) {
    if (selectConnection()) {
      controls_.nameEnabled = true;
      controls_.createEnabled = true;
    } else {
      // Picking index 0 and failing to open a connection both come here, which puts the box back
      // on the placeholder.
      reset();
    }
  } else if (notification == kDoubleClicked && control == kGameList) {
    if (joinSelectedGame()) end(kJoined);
  }
}

void NetGameDialog::timer() {
  if (ended_ || !timer_) return;
  if (!refreshSessions()) reset();
}

void NetGameDialog::end(int result) {
  stopTimer();
  // A joined or created session must survive the dialog, because the caller goes on using it.
  if (result == kNoSession) multiplay::closeSession();
  result_ = result;
  ended_ = true;
}

void NetGameDialog::reset() {
  closeSession();
  controls_.connections.selection = 0;
  controls_.games = {{}, -1, false};
  controls_.createEnabled = false;
  controls_.nameEnabled = false;
  controls_.name.clear();
}

// ---- Connections, games in progress, creating and joining --------------------------

bool NetGameDialog::selectConnection() {
  const int i = controls_.connections.selection;
  // With the placeholder and one connection the size is 2, so only index 1 passes.
  if (i <= 0 || i >= int(connections_.size())) return false;
  // openSession keeps an object that is already there, so the former one must go first or the new
  // choice would reuse it.
  closeSession();
  if (!openSession()) return false;
  if (!session()->initializeConnection("")) {
    showMessage(kErrorCaption, ("Unable to open " + connections_[size_t(i)].name).c_str());
    closeSession();
    return false;
  }
  if (refreshSessions()) return true;
  closeSession();
  return false;
}

bool NetGameDialog::refreshSessions() {
  if (!session()) return false;
  sessions_.clear();
  // Each refresh rebuilds the list and drops the selection back to -1.
  controls_.games = {{}, -1, true};
  if (!session()->enumerateSessions(sessions_, false)) {
    // This also stops the timer, so no refresh is due while the message box is up.
    closeSession();
    showMessage(kErrorCaption, "Unable to enumerate sessions");
    return false;
  }
  // The value is only a running flag; the window's loop measures the interval.
  if (!timer_) timer_ = 1;
  for (const platform::SessionInfo& s : sessions_) controls_.games.items.push_back(s.name);
  if (sessions_.empty()) {
    // This row has no entry in sessions_, so the range check in joinSelectedGame rejects it.
    controls_.games.items.push_back("<no games found>");
    controls_.games.enabled = false;
  }
  return true;
}

bool NetGameDialog::createGame() {
  if (!session()) return false;
  const std::string name = controls_.name.substr(0, kMaxGameName);
  if (name.empty()) {
    showMessage("DirectPlay Request", "Please enter a name for the new game");
    return false;
  }
  if (!session()->host(name)) {
    showMessage(kErrorCaption, "Unable to create new game");
    return false;
  }
  return true;
}

bool NetGameDialog::joinSelectedGame() {
  const int i = controls_.games.selection;
  if (!session() || i < 0 || i >= int(sessions_.size())) return false;
  // Rows and sessions_ are filled in the same order, so the row number finds the game.
  if (!session()->join(sessions_[size_t(i)].instance)) {
    showMessage(kErrorCaption, "Unable to join game");
    return false;
  }
  return true;
}

} // namespace multiplay
