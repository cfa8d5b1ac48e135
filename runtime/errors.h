// The one exception that ends a running program, the two-step way every
// module raises a runtime error (tell the platform runtime, then unwind), and
// how the other exceptions that C++ code can throw become one of them.
#pragma once

struct tvEx {
  // Null for a stop without a message (End, a closed window, an end request).
  const char* message;
};

// The runtime error of a command whose memory could not be had.
inline constexpr char kNoMemoryMessage[] = "Not enough memory";

// Hands the message to PlatformRuntime::debugError (when not null), then throws
// tvEx carrying it. The text must outlive the throw (static text or a buffer).
[[noreturn]] void raiseRuntimeError(const char* message);

// Throws tvEx without a message: the program must stop.
[[noreturn]] void stopProgram();

// Call only inside a catch handler. Whether the exception being handled says
// that memory could not be had: std::bad_alloc (and its kin), std::length_error
// (a size beyond what a container can hold), or a std::system_error of ENOMEM.
bool handlingMemoryFailure() noexcept;

// Call only inside a catch handler. Rethrows a tvEx, raises kNoMemoryMessage
// for an exception of handlingMemoryFailure, and rethrows any other unchanged.
[[noreturn]] void raiseHandledException();
