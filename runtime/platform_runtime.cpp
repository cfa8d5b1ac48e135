// The platform runtime: the main window and its procedure, the pump, pause,
// resume and end requests, the debugger channel, and the opening and closing of
// the platform objects the command modules use.
#include "runtime/platform_runtime.h"

#include <chrono>
#include <thread>

#include "media/audio.h"
#include "media/file_system.h"
#include "media/input_driver.h"
#include "platform/message_box.h"
#include "platform/shared_library.h"
#include "platform/window.h"
#include "runtime/debugger.h"
#include "runtime/errors.h"
#include "runtime/registry.h"
#include "runtime/timer.h"

PlatformRuntime* platformRuntimeInstance = nullptr;
std::atomic<Debugger*> hostDebugger{nullptr};
std::atomic<bool> programRunning{false};
bool programSuspended = false;
bool platformBusy = false;
int windowMode = kNoDisplay;

using platform::Message;
using platform::MessageType;

namespace {

constexpr int kKeyTab = 15;
constexpr int kKeyF4 = 62;
constexpr int kHeldAny = platform::kHeldLeft | platform::kHeldRight | platform::kHeldMiddle;

} // namespace

uint32_t platformMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

PlatformRuntime* createPlatformRuntime(void* instance, const char* parameters, Debugger* debugger,
                                       int windowFlags) {
  if (platformRuntimeInstance) return nullptr;
  hostDebugger = debugger;
  windowMode = kNoDisplay;
  programSuspended = false;
  platformBusy = false;
  programRunning = true;
  try {
    platformRuntimeInstance = new PlatformRuntime(instance, parameters ? parameters : "", windowFlags);
  } catch (...) { // no memory for it: there is no run
    if (!handlingMemoryFailure()) throw;
  }
  return platformRuntimeInstance;
}

void destroyPlatformRuntime(PlatformRuntime* p) {
  if (!p || p != platformRuntimeInstance) return;
  delete p;
  platformRuntimeInstance = nullptr;
}

// Window flags: bit 0 keeps the window above the others, bit 1 gives it a blank title.
PlatformRuntime::PlatformRuntime(void* inst, const std::string& params, int windowFlags)
    : instance(inst), parameters(params) {
  window = platform::Window::create((windowFlags & 2) ? " " : "Torva Runtime Window",
                                    (windowFlags & 1) != 0);
  if (window) queue_.setSource(window.get());
  enumGfxDrivers();
}

PlatformRuntime::~PlatformRuntime() {
  libraries_.clear();
  while (!timers_.empty()) freeTimer(timers_.begin()->first);
  closeAudio(audio);
  closeGraphics(graphics);
  closeInput(input.get());
  queue_.setSource(nullptr);
  window.reset();
}

// ---- The pump ----------------------------------------------------------------

void pumpOrStop() {
  if (!activePlatformRuntime->idle()) stopProgram();
}

bool PlatformRuntime::idle() {
  for (;;) {
    Message m;
    if (programSuspended && programRunning) {
      queue_.wait(m);
    } else if (!queue_.peek(m)) {
      return programRunning;
    }
    dispatch(m);
  }
}

void PlatformRuntime::dispatch(const Message& m) {
  switch (m.type) {
  case MessageType::StopRequest:
    onStopRequest();
    break;
  case MessageType::RunRequest:
    onRunRequest();
    break;
  case MessageType::EndRequest:
    break; // only ends a blocking wait
  default:
    windowProc(m);
    break;
  }
}

bool PlatformRuntime::delay(int ms) {
  uint32_t end = platformMilliseconds() + static_cast<uint32_t>(ms);
  for (;;) {
    if (!idle()) return false;
    int left = static_cast<int>(end - platformMilliseconds());
    if (ms <= 0 || left <= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(left < 100 ? left : 100));
  }
}

// ---- Requests, suspension and resumption ----------------------------------------

void PlatformRuntime::stop() { onStopRequest(); }

void PlatformRuntime::asyncStop() { queue_.post({MessageType::StopRequest}); }
void PlatformRuntime::asyncRun() { queue_.post({MessageType::RunRequest}); }
void PlatformRuntime::asyncEnd() {
  hostDebugger = nullptr;
  programRunning = false;
  queue_.post({MessageType::EndRequest});
}

// The latest request holds until the next one, whatever the window system says
// meanwhile. A stop suspends at once; in full screen the window also gives the
// desktop the foreground, and the focus loss that follows (now or after a run
// request) finds nothing to do. A stop while the window system has suspended the
// program keeps it suspended when the focus comes back.
void PlatformRuntime::onStopRequest() {
  hostStopped_ = true;
  if (programSuspended) return;
  awaitingForeground_ = false;
  if (windowMode == kFullScreen && window) window->minimize();
  suspend();
}

// A run resumes at once; in full screen the window takes the foreground back,
// and until the window system says it has, a focus loss is the late echo of the
// stop's hand-over, not the user leaving.
void PlatformRuntime::onRunRequest() {
  hostStopped_ = false;
  if (!programSuspended) return;
  if (windowMode == kFullScreen && window) {
    awaitingForeground_ = true;
    window->restoreForeground();
  }
  resume();
}

// Audio keeps playing while suspended.
void PlatformRuntime::suspend() {
  platformBusy = true;
  if (windowMode == kFullScreen && input) input->unacquire();
  platformBusy = false;
  programSuspended = true;
  if (Debugger* d = hostDebugger) d->paused();
}

void PlatformRuntime::resume() {
  platformBusy = true;
  if (windowMode == kFullScreen && input) input->acquire();
  programSuspended = false;
  platformBusy = false;
  if (Debugger* d = hostDebugger) d->resumed();
}

// ---- The window procedure ----------------------------------------------------------

int PlatformRuntime::windowProc(const Message& m) {
  if (platformBusy) return defaultProc(m);
  switch (m.type) {
  case MessageType::Paint:
    if (m.param1 == platform::kRepaintTick)
      repaint();
    else
      paint();
    break;
  case MessageType::Close:
    if (!closePrompt.empty() && !platform::askOkCancel(title.c_str(), closePrompt.c_str()))
      return 1;
    // The window stays; the program ends at its next pump.
    hostDebugger = nullptr;
    programRunning = false;
    queue_.post({MessageType::EndRequest});
    return 1;
  case MessageType::MouseMove:
    // The pointer shows over the client area only when visible in a window.
    if (window) window->showPointer(windowMode != kFullScreen && pointerVisible);
    break;
  default:
    break;
  }
  if (windowMode == kFullScreen) {
    fullScreenProc(m);
    return defaultProc(m);
  }
  return windowedProc(m);
}

// What the system does with a message nobody handled: Alt+F4 asks to close.
int PlatformRuntime::defaultProc(const Message& m) {
  if (m.type == MessageType::SysKeyDown && m.param1 == kKeyF4 && !m.param2)
    queue_.post({MessageType::Close});
  return 0;
}

// Full screen: losing the activation (or Alt+Tab) suspends, regaining it resumes
// unless a stop request holds, and input is acquired again whenever the program
// runs. A loss while a run request waits for the foreground is from before it.
void PlatformRuntime::fullScreenProc(const Message& m) {
  switch (m.type) {
  case MessageType::Activate:
    if (m.param1) {
      awaitingForeground_ = false;
      if (programSuspended && !hostStopped_) resume();
      if (!programSuspended && input) input->acquire();
    } else if (!programSuspended && !awaitingForeground_) {
      suspend();
    }
    return;
  case MessageType::SysKeyUp:
    if (programSuspended) return;
    if (m.param1 == kKeyTab)
      suspend();
    else if (input)
      input->acquire();
    return;
  default:
    if (!programSuspended && input) input->acquire();
    return;
  }
}

// The windowed modes (and no display): the window's messages feed the input.
int PlatformRuntime::windowedProc(const Message& m) {
  if (programSuspended || !input) return defaultProc(m);
  int width, height;
  switch (m.type) {
  case MessageType::KeyDown:
  case MessageType::SysKeyDown:
    // A held key repeats; only its first press counts. Nothing more happens, so
    // system combinations such as Alt+F4 do nothing while input is open.
    if (!m.param2 && m.param1) input->wmKeyDown(m.param1);
    return 0;
  case MessageType::KeyUp:
  case MessageType::SysKeyUp:
    if (m.param1) input->wmKeyUp(m.param1);
    return 0;
  case MessageType::MouseMove:
    if (inputDisplaySize(width, height)) {
      int x = m.param1, y = m.param2;
      int clientWidth = 0, clientHeight = 0;
      if (window) window->clientSize(clientWidth, clientHeight);
      if (windowMode == kScaledWindow && clientWidth > 0 && clientHeight > 0) {
        x = x * width / clientWidth;
        y = y * height / clientHeight;
      }
      x = x < 0 ? 0 : x >= width ? width - 1 : x;
      y = y < 0 ? 0 : y >= height ? height - 1 : y;
      input->wmMouseMove(x, y);
    }
    return defaultProc(m);
  case MessageType::ButtonDown:
    input->wmMouseDown(m.param1);
    if (window) window->captureMouse(true);
    return defaultProc(m);
  case MessageType::ButtonUp:
    input->wmMouseUp(m.param1);
    if (!(m.param2 & kHeldAny) && window) window->captureMouse(false);
    return defaultProc(m);
  case MessageType::MouseWheel:
    if (inputDisplaySize(width, height)) input->wmMouseWheel(m.param1);
    return defaultProc(m);
  default:
    return defaultProc(m);
  }
}

// ---- The debugger channel ------------------------------------------------------------

Debugger* PlatformRuntime::takeDebugger() {
  Debugger* d = hostDebugger.exchange(nullptr);
  if (!d) return nullptr;
  programRunning = false;
  queue_.post({MessageType::EndRequest});
  onStopRequest();
  return d;
}

void PlatformRuntime::debugError(const char* message) {
  if (Debugger* d = takeDebugger()) d->error(message);
}
void PlatformRuntime::debugInfo(const char* message) {
  if (Debugger* d = takeDebugger()) d->info(message);
}
void PlatformRuntime::debugLog(const char* message) {
  if (Debugger* d = hostDebugger) d->log(message);
}
void PlatformRuntime::debugStmt(int a, int b) {
  if (Debugger* d = hostDebugger) d->statement(a, b);
}
void PlatformRuntime::debugEnter(int a, int b, int c) {
  if (Debugger* d = hostDebugger) d->enter(a, b, c);
}
void PlatformRuntime::debugLeave() {
  if (Debugger* d = hostDebugger) d->leave();
}

// ---- Platform objects ------------------------------------------------------------------

// The mixer at 44100 Hz with 32 channels on the sound device; without a device
// there is no audio object, and that is no error.
Audio* PlatformRuntime::openAudio(int) {
  if (audio) return nullptr;
  std::unique_ptr<platform::AudioKit> kit =
      platform::openAudioKit(platform::kMixerRate, platform::kMixerChannels);
  if (!kit) return nullptr;
  audio = new Audio(*this, std::move(kit));
  return audio;
}

void PlatformRuntime::closeAudio(Audio* a) {
  if (!a || a != audio) return;
  delete audio;
  audio = nullptr;
}

InputDriver* PlatformRuntime::openInput(int) {
  if (input) return nullptr;
  input = createInputDriver(*this); // reports its own failure
  if (!input) return nullptr;
  if (windowMode == kFullScreen) input->acquire();
  return input.get();
}

void PlatformRuntime::closeInput(InputDriver* i) {
  if (!i || i != input.get()) return;
  if (windowMode == kFullScreen) i->unacquire();
  input.reset();
}

// One file system at a time; the file module closes it before the runtime goes.
FileSystem* PlatformRuntime::openFileSystem(int) {
  if (fileSystem) return nullptr;
  fileSystem = new FileSystem;
  return fileSystem;
}

void PlatformRuntime::closeFileSystem(FileSystem* f) {
  if (!f || f != fileSystem) return;
  delete fileSystem;
  fileSystem = nullptr;
}

// ---- Window state and the pointer ---------------------------------------------------

void PlatformRuntime::backupWindowState() {
  if (!window) return;
  platform::WindowPlacement p = window->placement();
  for (int i = 0; i < 4; ++i) savedWindowRect[i] = p.rect[i];
  savedWindowStyle = p.flags;
}

void PlatformRuntime::restoreWindowState() {
  if (!window) return;
  platform::WindowPlacement p;
  for (int i = 0; i < 4; ++i) p.rect[i] = savedWindowRect[i];
  p.flags = savedWindowStyle;
  window->place(p);
}

void PlatformRuntime::moveMouse(int x, int y) {
  if (!window) return;
  if (windowMode == kScaledWindow || windowMode == kWindowed) {
    int width, height, clientWidth, clientHeight;
    window->clientSize(clientWidth, clientHeight);
    if (windowMode == kScaledWindow && inputDisplaySize(width, height) && width > 0 && height > 0) {
      x = clientWidth * x / width;
      y = clientHeight * y / height;
    }
    window->warpPointer(x, y);
  } else {
    platform::Window::warpPointerGlobal(x, y);
  }
}

void PlatformRuntime::setPointerVisible(bool v) {
  if (v == pointerVisible) return;
  pointerVisible = v;
  if ((windowMode == kScaledWindow || windowMode == kWindowed) && window) window->showPointer(v);
}
