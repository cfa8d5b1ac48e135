// Raising runtime errors.
#include "runtime/errors.h"

#include "runtime/platform_runtime.h"
#include "runtime/registry.h"

void raiseRuntimeError(const char* message) {
  if (message && activePlatformRuntime) activePlatformRuntime->debugError(message);
  throw tvEx{message};
}

void stopProgram() { throw tvEx{nullptr}; }
