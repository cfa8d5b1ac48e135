// Processor faults during a run (bad memory access, illegal instruction,
// integer division by zero, stack overflow, and any other fault or trap of an
// instruction) become runtime errors. Our layer on POSIX signals, in place of
// structured exception translation.
#pragma once

namespace platform {

using FaultLanding = void (*)(const char* message);

// Installs the signal handlers (on an alternate stack) and keeps the previous
// ones; uninstall puts them back. Nesting is not supported. The calling thread
// is the run's: its faults land, and its stack bounds tell a stack overflow
// from any other bad access.
void installFaultTranslation();
void uninstallFaultTranslation();

// Where a fault goes: the handler looks up the fault's message and calls the
// landing (which must not return: it jumps out of the handler). With no landing
// set, the fault takes its default course.
void setFaultLanding(FaultLanding landing);

// True when `frame` lies in the run thread's stack (or its guard) with less room
// below it than a command may need; false when the bounds are unknown.
bool commandRoomExhausted(const void* frame);

// The floating-point control words of a run and after it.
void setRunFloatingPoint();   // all exceptions masked, 24-bit precision, round to nearest
void setAfterRunFloatingPoint(); // all exceptions masked, 53-bit precision, round to nearest
unsigned short floatingPointControlWord();

} // namespace platform
