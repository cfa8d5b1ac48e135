// Raising runtime errors.
#include "runtime/errors.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include "runtime/platform_runtime.h"
#include "runtime/registry.h"

void raiseRuntimeError(const char* message) {
  // A null activePlatformRuntime skips only the report; the throw still happens.
  if (message && activePlatformRuntime) activePlatformRuntime->debugError(message);
  throw tvEx{message};
}

void stopProgram() { throw tvEx{nullptr}; }

bool handlingMemoryFailure() noexcept {
  try {
    // Rethrows the caller's exception so the clauses below can sort it by type; with none being
    // handled, this calls std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::length_error&) {
    return true;
  } catch (const std::system_error& e) {
    return e.code() == std::errc::not_enough_memory;
  } catch (...) {
    return false;
  }
}

void raiseHandledException() {
  if (handlingMemoryFailure()) raiseRuntimeError(kNoMemoryMessage);
  // The nested rethrow has been handled by now, so the caller's exception is current again.
  throw;
}
