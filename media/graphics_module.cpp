// 2D graphics commands.
#include "runtime/registry.h"

bool graphics_create() { return true; }
bool graphics_destroy() { return true; }
void graphics_link(torva::RegisterCallback) {}
