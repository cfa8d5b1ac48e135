// The run-time's one clock: monotonic time in microseconds, and sleeping until
// a time on it. MilliSecs, delays, the vertical blank, input devices and network
// sessions all read it; tests put in a source of their own.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
public:
  virtual ~Clock() = default;
  virtual int64_t nowMicroseconds() = 0;
  // Returns at or after the given time.
  virtual void sleepUntil(int64_t microseconds) = 0;
};

// The clock in force: the monotonic system clock unless a test installed one.
Clock& currentClock();
// Installs a clock (the caller keeps it alive); null puts the system clock back.
void setClock(Clock* clock);

// The clock in milliseconds, as a 32-bit count that wraps.
uint32_t milliseconds();

} // namespace platform
