// Language support: strings, user-type objects, arrays and DATA for compiled code.
#include "runtime/registry.h"

bool basic_create() { return true; }
bool basic_destroy() { return true; }
void basic_link(torva::RegisterCallback) {}
