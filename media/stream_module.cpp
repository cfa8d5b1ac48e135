// Byte-stream commands.
#include "runtime/registry.h"

bool stream_create() { return true; }
bool stream_destroy() { return true; }
void stream_link(torva::RegisterCallback) {}
