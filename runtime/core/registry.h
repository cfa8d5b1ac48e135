// The thirteen command modules: registration order, creation and destruction,
// and the two process-wide values every command module reads.
#pragma once

#include <cstdint>
#include "runtime/core/thunk.h"

class PlatformRuntime;

// Set at the start of each run; read by every command module.
extern uint8_t debugMode;
extern PlatformRuntime* activePlatformRuntime;

namespace torva {

struct CommandModule {
  const char* name; // "basic", "math", ... ; the failure message is name + "_create failed"
  bool (*create)();
  bool (*destroy)();
  void (*link)(RegisterCallback);
};

constexpr int kCommandModuleCount = 12;
// The twelve modules with a create/destroy/link triple, in link and create order.
// Mutable so tests can substitute a create function.
CommandModule* commandModules();

void registerCoreCommands(RegisterCallback reg);
void registerAllCommands(RegisterCallback reg);
bool createAllModules();
bool destroyAllModules();
void reportStartupError(const char* text);

// Runs one program: null when its entry returned, else the message of the tvEx
// that ended it (null for a stop without a message), or "Unable to start program".
const char* runProgram(PlatformRuntime* platform, void (*entry)(), int debugFlag);

} // namespace torva

// Module triples (each defined in its module's file).
#define TV_DECLARE_MODULE(name)                                                                    \
  bool name##_create();                                                                            \
  bool name##_destroy();                                                                           \
  void name##_link(torva::RegisterCallback reg);
TV_DECLARE_MODULE(basic)
TV_DECLARE_MODULE(math)
TV_DECLARE_MODULE(string)
TV_DECLARE_MODULE(stream)
TV_DECLARE_MODULE(sockets)
TV_DECLARE_MODULE(filesystem)
TV_DECLARE_MODULE(bank)
TV_DECLARE_MODULE(graphics)
TV_DECLARE_MODULE(input)
TV_DECLARE_MODULE(audio)
TV_DECLARE_MODULE(multiplay)
TV_DECLARE_MODULE(torva3d)
#undef TV_DECLARE_MODULE
