// Opening and closing the run's multiplayer session.
#include "media/multiplay_session.h"

#include <SDL.h>

#include <memory>

#include "media/multiplay_dialog.h"
#include "platform/session_net.h"
#include "platform/window.h"
#include "runtime/platform_runtime.h"
#include "runtime/registry.h"

namespace multiplay {

namespace {

std::unique_ptr<platform::NetSession> current;

void pump() {
  if (activePlatformRuntime) activePlatformRuntime->idle(); // the answer is not needed here
}

// The main window keeps its events while the dialog runs its own loop.
void toMainWindow(const void* event) {
  PlatformRuntime* p = activePlatformRuntime;
  if (p && p->window) p->window->translate(*static_cast<const SDL_Event*>(event), p->messages());
}

} // namespace

platform::NetSession* session() { return current.get(); }

bool openSession() {
  if (!current) current = std::make_unique<platform::NetSession>();
  return true;
}

void closeSession() {
  if (!current) return;
  current->close();
  current.reset();
}

int runNetGameDialog() {
  pump();
  int result = 0;
  {
    NetGameDialog dialog;
    if (const NetDialogSeam& seam = netDialogSeam()) seam(dialog);
    else showNetGameDialog(dialog, toMainWindow);
    if (!dialog.ended()) dialog.close();
    result = dialog.result();
  }
  if (activePlatformRuntime) activePlatformRuntime->asyncRun();
  pump();
  return result == kJoined || result == kCreated ? result : kNoSession;
}

int hostNetGame(const std::string& name) {
  current = std::make_unique<platform::NetSession>();
  int result = kNoSession;
  if (current->initializeConnection("") && current->host(name)) result = kCreated;
  if (result == kNoSession) closeSession();
  return result;
}

int joinNetGame(const std::string& name, const std::string& address) {
  current = std::make_unique<platform::NetSession>();
  int result = kNoSession;
  std::vector<platform::SessionInfo> sessions;
  const std::string wanted = name.substr(0, platform::kMaxGameNameBytes); // as a host gives it
  if (current->initializeConnection(address) && current->enumerateSessions(sessions, true)) {
    for (const platform::SessionInfo& s : sessions) {
      if (s.name != wanted) continue;
      if (current->join(s.instance)) result = kJoined;
      break; // only the first game of that name is tried
    }
  }
  if (result == kNoSession) closeSession();
  return result;
}

} // namespace multiplay
