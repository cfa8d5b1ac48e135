// The stand-alone executable's debugger.
#include "runtime/core/null_debugger.h"

#include "platform/video/sdl/message_box.h"

void NullDebugger::error(const char* message) { platform::showMessageBox("Error!", message); }
