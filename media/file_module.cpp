// File and directory commands.
#include "runtime/registry.h"

bool filesystem_create() { return true; }
bool filesystem_destroy() { return true; }
void filesystem_link(torva::RegisterCallback) {}
