// The stand-alone executable's debugger.
#include "runtime/null_debugger.h"

#include "platform/message_box.h"

void NullDebugger::error(const char* message) { platform::showMessageBox("Error!", message); }
