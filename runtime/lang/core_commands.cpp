// Core commands: program control, title and close prompt, clock and timers,
// command line, environment, system properties, shell execution, debug log and
// the debugger hooks of compiled code. Registered directly by the registry.
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"
#include "runtime/core/timer.h"
#include "platform/system/clock.h"

namespace {

PlatformRuntime& platformRuntime() { return *activePlatformRuntime; }


void End() { stopProgram(); }

void Stop() {
  platformRuntime().stop();
  pumpOrStop();
}

void AppTitle(RuntimeString* title, RuntimeString* closePrompt) {
  StringArg t(title), p(closePrompt);
  platformRuntime().setTitle(t.str(), p.str());
}

// The message outlives the throw in a buffer that every call reuses.
char runtimeErrorText[256];

void RuntimeError(RuntimeString* message) {
  std::string text = StringArg(message).str();
  if (text.size() > 255) text.resize(255);
  std::memcpy(runtimeErrorText, text.c_str(), text.size() + 1);
  raiseRuntimeError(runtimeErrorText);
}

void ExecFile(RuntimeString* command) {
  platformRuntime().execFile(StringArg(command).str());
  pumpOrStop();
}

void Delay(int ms) {
  if (!platformRuntime().delay(ms)) stopProgram();
}

int MilliSecs() { return static_cast<int>(platform::milliseconds()); }

RuntimeString* CommandLine() { return newString(platformRuntime().commandLine()); }

RuntimeString* SystemProperty(RuntimeString* property) {
  return newString(platformRuntime().systemProperty(StringArg(property).str()));
}

RuntimeString* GetEnv(RuntimeString* name) {
  const char* value = std::getenv(StringArg(name).c_str());
  return newString(value ? value : "");
}

// As putenv reads "name=value": the name ends at the first "=", and an empty
// value removes the variable. setenv copies, so nothing has to be kept alive.
void SetEnv(RuntimeString* name, RuntimeString* value) {
  std::string entry = StringArg(name).str() + "=" + StringArg(value).str();
  size_t split = entry.find('=');
  std::string key = entry.substr(0, split), text = entry.substr(split + 1);
  if (key.empty()) return;
  if (text.empty()) unsetenv(key.c_str());
  else setenv(key.c_str(), text.c_str(), 1);
}

int CreateTimer(int hertz) { return reinterpret_cast<int>(platformRuntime().createTimer(hertz)); }

// A handle that is not a live timer waits for nothing and counts no ticks.
int WaitTimer(int timer) {
  auto* t = reinterpret_cast<Timer*>(timer);
  int ticks = platformRuntime().isTimer(t) ? t->wait() : 0;
  pumpOrStop();
  return ticks;
}

void FreeTimer(int timer) { platformRuntime().freeTimer(reinterpret_cast<Timer*>(timer)); }

void DebugLog(RuntimeString* text) { platformRuntime().debugLog(StringArg(text).c_str()); }

void tvDebugStmt(int a, int b) {
  platformRuntime().debugStmt(a, b);
  pumpOrStop();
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
