// The platform runtime: the pump, the requests and the debugger channel.
#include "runtime/platform_runtime.h"

#include <chrono>
#include <thread>

#include "runtime/debugger.h"

namespace platform {
class Library {}; // placeholder until the shared-library layer exists
}

PlatformRuntime* platformRuntimeInstance = nullptr;
std::atomic<Debugger*> hostDebugger{nullptr};
std::atomic<bool> programRunning{false};
bool programSuspended = false;
bool platformBusy = false;
int windowMode = kNoDisplay;

using platform::Message;
using platform::MessageType;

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
  platformRuntimeInstance = new PlatformRuntime(instance, parameters ? parameters : "", windowFlags);
  return platformRuntimeInstance;
}

void destroyPlatformRuntime(PlatformRuntime* p) {
  if (!p || p != platformRuntimeInstance) return;
  delete p;
  platformRuntimeInstance = nullptr;
}

PlatformRuntime::PlatformRuntime(void* inst, const std::string& params, int /*windowFlags*/)
    : instance(inst), parameters(params) {}

PlatformRuntime::~PlatformRuntime() = default;

bool PlatformRuntime::idle() {
  for (;;) {
    Message m;
    if (programSuspended && programRunning) {
      queue_.wait(m);
    } else if (!queue_.peek(m)) {
      return programRunning;
    }
    switch (m.type) {
    case MessageType::StopRequest:
      if (!programSuspended) onStopRequest();
      break;
    case MessageType::RunRequest:
      if (programSuspended) onRunRequest();
      break;
    case MessageType::EndRequest:
      break; // only ends a blocking wait
    default:
      windowProc(m);
      break;
    }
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

void PlatformRuntime::stop() {
  if (!programSuspended) onStopRequest();
}

void PlatformRuntime::asyncStop() { queue_.post({MessageType::StopRequest}); }
void PlatformRuntime::asyncRun() { queue_.post({MessageType::RunRequest}); }
void PlatformRuntime::asyncEnd() {
  hostDebugger = nullptr;
  programRunning = false;
  queue_.post({MessageType::EndRequest});
}

void PlatformRuntime::suspend() {
  platformBusy = true;
  platformBusy = false;
  programSuspended = true;
  if (Debugger* d = hostDebugger) d->paused();
}

void PlatformRuntime::resume() {
  platformBusy = true;
  programSuspended = false;
  platformBusy = false;
  if (Debugger* d = hostDebugger) d->resumed();
}

void PlatformRuntime::onStopRequest() { suspend(); }
void PlatformRuntime::onRunRequest() { resume(); }

int PlatformRuntime::windowProc(const Message& m) {
  if (platformBusy) return 0;
  if (m.type == MessageType::Close) {
    hostDebugger = nullptr;
    programRunning = false;
    queue_.post({MessageType::EndRequest});
    return 1;
  }
  return 0;
}

Debugger* PlatformRuntime::takeDebugger() {
  Debugger* d = hostDebugger.exchange(nullptr);
  if (!d) return nullptr;
  programRunning = false;
  queue_.post({MessageType::EndRequest});
  if (!programSuspended) onStopRequest();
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

// Platform objects and services are opened by their own modules' layers.
Audio* PlatformRuntime::openAudio(int) { return nullptr; }
void PlatformRuntime::closeAudio(Audio*) {}
InputDriver* PlatformRuntime::openInput(int) { return nullptr; }
void PlatformRuntime::closeInput(InputDriver*) {}
FileSystem* PlatformRuntime::openFileSystem(int) { return nullptr; }
void PlatformRuntime::closeFileSystem(FileSystem*) {}
void PlatformRuntime::backupWindowState() {}
void PlatformRuntime::restoreWindowState() {}
void PlatformRuntime::moveMouse(int, int) {}
void PlatformRuntime::setPointerVisible(bool v) { pointerVisible = v; }
void PlatformRuntime::setTitle(const std::string& t, const std::string& p) {
  title = t;
  closePrompt = p;
}
bool PlatformRuntime::execFile(const std::string&) { return false; }
std::string PlatformRuntime::systemProperty(const std::string&) { return {}; }
int PlatformRuntime::callDll(const std::string&, const std::string&, void*, int, void*, int) {
  return 0;
}
Timer* PlatformRuntime::createTimer(int) { return nullptr; }
void PlatformRuntime::freeTimer(Timer*) {}
bool PlatformRuntime::isTimer(const Timer* t) const { return timers_.count(const_cast<Timer*>(t)) != 0; }
