// Services of the platform runtime for the core commands and CallDLL: the title
// and close prompt, launching programs, system properties, user libraries and
// program timers.
#include "platform/system/process_launch.h"
#include "platform/system/shared_library.h"
#include "platform/system/system_paths.h"
#include "platform/video/sdl/window.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/text_conversions.h"
#include "runtime/core/timer.h"

void PlatformRuntime::setTitle(const std::string& t, const std::string& prompt) {
  title = t;
  closePrompt = prompt;
  if (window) window->setTitle(t);
}

// In full screen the launched program gets the foreground, which suspends this one.
bool PlatformRuntime::execFile(const std::string& command) {
  if (command.empty()) return false;
  if (windowMode == kFullScreen && window) window->minimize();
  return platform::launch(platform::parseCommand(command));
}

std::string PlatformRuntime::systemProperty(const std::string& name) {
  std::string n = toLower(name);
  if (n == "cpu") return "Intel";
  if (n == "os") return platform::operatingSystemName();
  if (n == "appdir") return platform::executableDirectory();
  if (n == "windowsdir") return platform::systemConfigDirectory();
  if (n == "systemdir") return platform::systemLibraryDirectory();
  if (n == "tempdir") return platform::tempDirectory();
  return {};
}

// Libraries stay loaded, and their functions known, until the platform runtime
// goes; a name that fails to load is tried again next time.
int PlatformRuntime::callDll(const std::string& library, const std::string& function, void* in,
                             int inSize, void* out, int outSize) {
  auto it = libraries_.find(library);
  if (it == libraries_.end()) {
    std::unique_ptr<platform::Library> loaded = platform::Library::open(library);
    if (!loaded) return 0;
    it = libraries_.emplace(library, std::move(loaded)).first;
  }
  void* f = it->second->function(function);
  if (!f) return 0;
  using UserFunction = int (*)(void* in, int inSize, void* out, int outSize);
  return reinterpret_cast<UserFunction>(f)(in, inSize, out, outSize);
}

// Rates the periodic timer cannot serve (negative, or a period under 1 ms) get
// no timer; a rate of 0 still ends the run with a division by zero.
Timer* PlatformRuntime::createTimer(int hertz) {
  if (hertz < 0 || hertz > Timer::kMaxHertz) return nullptr;
  auto t = std::make_unique<Timer>(this, hertz);
  Timer* handle = t.get();
  timers_.emplace(handle, std::move(t));
  return handle;
}

void PlatformRuntime::freeTimer(Timer* t) { timers_.erase(t); }

bool PlatformRuntime::isTimer(const Timer* t) const {
  return timers_.count(const_cast<Timer*>(t)) != 0;
}
