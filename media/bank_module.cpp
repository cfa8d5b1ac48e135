// Bank commands: raw memory blocks.
#include "runtime/registry.h"

bool bank_create() { return true; }
bool bank_destroy() { return true; }
void bank_link(torva::RegisterCallback) {}
