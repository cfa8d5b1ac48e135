// The shared library a host program loads: it exports runtimeGetRuntime (the
// whole run-time library is linked in).
#include "runtime/core/runtime_object.h"

// Keeps the export referenced from this library's own object.
[[maybe_unused]] static Runtime* (*const hostEntry)() = runtimeGetRuntime;
