// Math commands.
#include "runtime/registry.h"

// These hooks keep no state, and linking registers no symbols.
bool math_create() { return true; }
bool math_destroy() { return true; }
void math_link(torva::RegisterCallback) {}
