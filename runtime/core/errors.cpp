// Raising runtime errors.
#include "runtime/core/errors.h"

#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"

void raiseRuntimeError(const char* message) {
  // The report comes before unwinding; without a message or an active platform runtime, only the
  // throw happens.
  if (message && activePlatformRuntime) activePlatformRuntime->debugError(message);
  throw tvEx{message};
}

void stopProgram() { throw tvEx{nullptr}; }
