// Multiplayer session commands.
#include "runtime/registry.h"

bool multiplay_create() { return true; }
bool multiplay_destroy() { return true; }
void multiplay_link(torva::RegisterCallback) {}
