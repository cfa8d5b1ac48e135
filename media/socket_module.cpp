// TCP and UDP socket commands.
#include "runtime/registry.h"

bool sockets_create() { return true; }
bool sockets_destroy() { return true; }
void sockets_link(torva::RegisterCallback) {}
