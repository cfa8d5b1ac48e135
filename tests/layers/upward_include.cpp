// Compiled with the include paths of platform/system, the lowest layer: the
// runtime core above it must not be reachable.
#include "runtime/core/errors.h"
