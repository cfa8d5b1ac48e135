// One run of a compiled program: create the modules, enter the program, catch
// whatever ends it (a tvEx, or a processor fault turned into one), destroy the
// modules.
//
// The program is entered below a setjmp. Command thunks jump back here with the
// tvEx's message, because no C++ exception can unwind through compiled frames;
// the fault handler jumps back here with the fault's message once it has left
// the signal handler.
#include <csetjmp>

#include "platform/fault_translation.h"
#include "runtime/errors.h"
#include "runtime/platform_runtime.h"
#include "runtime/registry.h"

namespace torva {

namespace {
sigjmp_buf resumePoint;
bool resumeActive = false;
const char* resumeMessage = nullptr;
} // namespace

bool runResumePointActive() { return resumeActive; }

void resumeRun(const char* message) {
  resumeMessage = message;
  siglongjmp(resumePoint, 1);
}

// Called by the fault handler once the fault is known; the run-time error is
// raised after the jump, on the program's own stack.
static void resumeAfterFault(const char* message) {
  resumeMessage = message;
  siglongjmp(resumePoint, 2);
}

// Runs before any command code, so a deep recursion through commands ends in
// the program's frames or here, never half-way through the run-time's own work.
void guardCommandStack() {
  if (platform::commandRoomExhausted(__builtin_frame_address(0)))
    resumeAfterFault("Stack overflow!");
}

// Enters the program under the resume point. Returns true when its entry
// returned, false when a tvEx or a fault ended it (message in *ended).
static bool enterProgram(void (*entry)(), const char** ended) {
  resumeActive = true;
  if (int how = sigsetjmp(resumePoint, 1); how != 0) {
    resumeActive = false;
    platform::setFaultLanding(nullptr);
    *ended = resumeMessage;
    if (how == 2 && activePlatformRuntime) activePlatformRuntime->debugError(resumeMessage);
    return false;
  }
  platform::setFaultLanding(resumeAfterFault);
  entry();
  platform::setFaultLanding(nullptr);
  resumeActive = false;
  return true;
}

const char* runProgram(PlatformRuntime* platform, void (*entry)(), int debugFlag) {
  debugMode = static_cast<uint8_t>(debugFlag);
  activePlatformRuntime = platform;
  if (!createAllModules()) return "Unable to start program";

  const char* result = nullptr;
  try {
    if (!platform->idle()) stopProgram();
    if (enterProgram(entry, &result)) platform->debugInfo("Program has ended");
  } catch (const tvEx& e) {
    result = e.message;
  } catch (...) { // what the run-time's own code around the program could not have
    if (!handlingMemoryFailure()) throw;
    platform->debugError(kNoMemoryMessage);
    result = kNoMemoryMessage;
  }
  destroyAllModules();
  return result;
}

} // namespace torva
