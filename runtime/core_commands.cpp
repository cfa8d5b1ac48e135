// Core commands: program control, title and close prompt, clock and timers,
// command line, environment, system properties, shell execution, debug log and
// the debugger hooks of compiled code. Registered directly by the registry.
#include "runtime/platform_runtime.h"
#include "runtime/registry.h"

struct RuntimeString;

namespace {

PlatformRuntime& platformRuntime() { return *activePlatformRuntime; }

// Pumps the messages; the program stops when the pump says so.
void pump() {
  if (!platformRuntime().idle()) stopProgram();
}

void End() { stopProgram(); }

void Stop() {
  platformRuntime().stop();
  pump();
}

void AppTitle(RuntimeString*, RuntimeString*) {}
void RuntimeError(RuntimeString*) {}
void ExecFile(RuntimeString*) { pump(); }

void Delay(int ms) {
  if (!platformRuntime().delay(ms)) stopProgram();
}

int MilliSecs() { return static_cast<int>(platformMilliseconds()); }

RuntimeString* CommandLine() { return nullptr; }
RuntimeString* SystemProperty(RuntimeString*) { return nullptr; }
RuntimeString* GetEnv(RuntimeString*) { return nullptr; }
void SetEnv(RuntimeString*, RuntimeString*) {}

int CreateTimer(int hertz) { return reinterpret_cast<int>(platformRuntime().createTimer(hertz)); }
int WaitTimer(int) { return 0; }
void FreeTimer(int timer) { platformRuntime().freeTimer(reinterpret_cast<Timer*>(timer)); }

void DebugLog(RuntimeString*) {}

void tvDebugStmt(int a, int b) {
  platformRuntime().debugStmt(a, b);
  pump();
}
void tvDebugEnter(int a, int b, int c) { platformRuntime().debugEnter(a, b, c); }
void tvDebugLeave() { platformRuntime().debugLeave(); }

} // namespace

namespace torva {

void registerCoreCommands(RegisterCallback reg) {
  TV_REGISTER(reg, "End", End);
  TV_REGISTER(reg, "Stop", Stop);
  TV_REGISTER(reg, "AppTitle$title$close_prompt=\"\"", AppTitle);
  TV_REGISTER(reg, "RuntimeError$message", RuntimeError);
  TV_REGISTER(reg, "ExecFile$command", ExecFile);
  TV_REGISTER(reg, "Delay%millisecs", Delay);
  TV_REGISTER(reg, "%MilliSecs", MilliSecs);
  TV_REGISTER(reg, "$CommandLine", CommandLine);
  TV_REGISTER(reg, "$SystemProperty$property", SystemProperty);
  TV_REGISTER(reg, "$GetEnv$env_var", GetEnv);
  TV_REGISTER(reg, "SetEnv$env_var$value", SetEnv);
  TV_REGISTER(reg, "%CreateTimer%hertz", CreateTimer);
  TV_REGISTER(reg, "%WaitTimer%timer", WaitTimer);
  TV_REGISTER(reg, "FreeTimer%timer", FreeTimer);
  TV_REGISTER(reg, "DebugLog$text", DebugLog);
  TV_REGISTER(reg, "_tvDebugStmt", tvDebugStmt);
  TV_REGISTER(reg, "_tvDebugEnter", tvDebugEnter);
  TV_REGISTER(reg, "_tvDebugLeave", tvDebugLeave);
}

} // namespace torva
