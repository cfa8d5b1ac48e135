// 3D commands.
#include "runtime/registry.h"

// Create and destroy just report success; linking registers no commands.
bool torva3d_create() { return true; }
bool torva3d_destroy() { return true; }
void torva3d_link(torva::RegisterCallback) {}
