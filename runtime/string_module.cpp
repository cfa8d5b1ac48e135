// String commands.
#include "runtime/registry.h"

bool string_create() { return true; }
bool string_destroy() { return true; }
void string_link(torva::RegisterCallback) {}
