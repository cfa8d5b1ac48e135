// The one way a command or support symbol is bound for compiled code.
//
// Compiled code has no unwind tables, so a C++ exception cannot travel through
// its frames. Every handler is therefore entered through commandEntry<Fn>: a
// plain cdecl function that realigns the stack (compiled code keeps only 4-byte
// alignment), calls the handler inside a try, and on tvEx jumps straight back to
// the run's resume point, skipping the compiled frames in between.
//
// Memory that a handler cannot have (std::bad_alloc, std::length_error and their
// kin, see handlingMemoryFailure) becomes the runtime error kNoMemoryMessage
// here, for every command at once, so that no command can end the process that
// way. Outside a run the tvEx goes on to the C++ caller.
#pragma once

#include "runtime/errors.h"

namespace torva {

using RegisterCallback = void (*)(const char* signature, void* address);

// True while a run's resume point is set (between entry and return of the program).
bool runResumePointActive();
// Jumps to the run's resume point; the run then ends with this message.
[[noreturn]] void resumeRun(const char* message);
// Ends the run with "Stack overflow!" when too little stack is left for a command.
void guardCommandStack();

template <auto Fn> struct CommandThunk;

template <typename R, typename... A, R (*Fn)(A...)>
struct CommandThunk<Fn> {
  static R call(A... args) {
    try {
      return Fn(args...);
    } catch (...) {
      raiseHandledException();
    }
  }

  __attribute__((force_align_arg_pointer, cdecl)) static R entry(A... args) {
    if (!runResumePointActive()) return call(args...);
    guardCommandStack();
    const char* message;
    try {
      return call(args...);
    } catch (const tvEx& e) {
      message = e.message;
    }
    resumeRun(message); // outside the catch, so the exception is finished with
  }
};

template <auto Fn> inline void* commandEntry() {
  return reinterpret_cast<void*>(&CommandThunk<Fn>::entry);
}

} // namespace torva

// Registers a handler under its signature through the thunk.
#define TV_REGISTER(reg, signature, fn) (reg)((signature), ::torva::commandEntry<fn>())
