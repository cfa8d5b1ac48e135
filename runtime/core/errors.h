// The one exception that ends a running program, and the two-step way every
// module raises a runtime error (tell the platform runtime, then unwind).
#pragma once

struct tvEx {
  // Null for a stop without a message (End, a closed window, an end request).
  const char* message;
};

// Hands the message to PlatformRuntime::debugError (when not null), then throws
// tvEx carrying it. The text must outlive the throw (static text or a buffer).
[[noreturn]] void raiseRuntimeError(const char* message);

// Throws tvEx without a message: the program must stop.
[[noreturn]] void stopProgram();
