// The one way a command or support symbol is bound for compiled code.
//
// Compiled code has no unwind tables, so a C++ exception cannot travel through
// its frames. Every handler is therefore entered through commandEntry<Fn>: a
// plain cdecl function that realigns the stack (compiled code keeps only 4-byte
// alignment), checks that the command has stack room left, calls the handler
// inside a try, and on tvEx jumps straight back to the run's resume point,
// skipping the compiled frames in between.
//
// Memory that a handler cannot have (std::bad_alloc, std::length_error and their
// kin, see handlingMemoryFailure) becomes the runtime error kNoMemoryMessage
// here, for every command at once, so that no command can end the process that
// way. Outside a run the tvEx goes on to the C++ caller.
//
// Compiled code calls these entries for every string temporary, so the path
// without an exception is kept to the realignment, one inlined range test
// against the stack fence and the call; everything else happens in the handler
// of the try, which costs nothing until something is thrown.
#pragma once

#include <cstdint>

#include "platform/system/fault_translation.h"
#include "runtime/core/errors.h"

namespace torva {

using RegisterCallback = void (*)(const char* signature, void* address);

// Jumps to the run's resume point; the run then ends with this message.
[[noreturn]] void resumeRun(const char* message);

// Where a command's frame has too little stack below it (the run thread's
// platform::commandRoomFence): set for the length of a run, empty outside one.
extern platform::CommandRoomFence commandStackFence;
// Ends the run with "Stack overflow!" (a command entered below the fence).
[[noreturn]] void commandStackExhausted();

// Call only inside the catch handler of a command entry. Outside a run: passes
// the exception on, a memory failure as the tvEx of kNoMemoryMessage. In a run:
// the message for the resume point of a tvEx or a memory failure; any other
// exception goes on unchanged.
const char* commandFailureMessage();

template <auto Fn> struct CommandThunk;

template <typename R, typename... A, R (*Fn)(A...)>
struct CommandThunk<Fn> {
  __attribute__((force_align_arg_pointer, cdecl)) static R entry(A... args) {
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (frame - commandStackFence.low < commandStackFence.size) [[unlikely]]
      commandStackExhausted();
    const char* message;
    try {
      return Fn(args...);
    } catch (...) {
      message = commandFailureMessage();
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
