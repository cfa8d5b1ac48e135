// Compiled with the include paths of media/io: the layers below it are reachable.
#include "platform/system/clock.h"
#include "runtime/core/errors.h"
