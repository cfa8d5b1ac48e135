// The command registry: link order of the thirteen modules, their creation in
// that order and their destruction in reverse.
#include "runtime/registry.h"

#include <string>

#include "runtime/errors.h"
#include "runtime/platform_runtime.h"

uint8_t debugMode = 0;
PlatformRuntime* activePlatformRuntime = nullptr;

namespace torva {

#define TV_MODULE(name) {#name, name##_create, name##_destroy, name##_link}
static CommandModule modules[kCommandModuleCount] = {
    TV_MODULE(basic),    TV_MODULE(math),     TV_MODULE(string),   TV_MODULE(stream),
    TV_MODULE(sockets),  TV_MODULE(filesystem), TV_MODULE(bank),   TV_MODULE(graphics),
    TV_MODULE(input),    TV_MODULE(audio),    TV_MODULE(multiplay), TV_MODULE(torva3d),
};
#undef TV_MODULE

CommandModule* commandModules() { return modules; }

void registerAllCommands(RegisterCallback reg) {
  registerCoreCommands(reg);
  for (const CommandModule& m : modules) m.link(reg);
}

void reportStartupError(const char* text) {
  std::string message = std::string("Startup Error: ") + text;
  activePlatformRuntime->debugInfo(message.c_str());
}

// A module that cannot have the memory it needs is not created; neither a
// create nor a destroy lets such an exception reach the host that runs us.
static bool createModule(const CommandModule& m) {
  try {
    return m.create();
  } catch (...) {
    if (!handlingMemoryFailure()) throw;
    return false;
  }
}

static void destroyModule(const CommandModule& m) {
  try {
    m.destroy();
  } catch (...) {
    if (!handlingMemoryFailure()) throw;
  }
}

bool createAllModules() {
  for (int k = 0; k < kCommandModuleCount; ++k) {
    if (createModule(modules[k])) continue;
    std::string failure = std::string(modules[k].name) + "_create failed";
    reportStartupError(failure.c_str());
    for (int j = k - 1; j >= 0; --j) destroyModule(modules[j]);
    return false;
  }
  return true;
}

bool destroyAllModules() {
  for (int k = kCommandModuleCount - 1; k >= 0; --k) destroyModule(modules[k]);
  return true;
}

} // namespace torva
