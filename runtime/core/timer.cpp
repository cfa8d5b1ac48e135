// Program timers on the platform layer's periodic timer.
#include "runtime/core/timer.h"

#include <chrono>

#include "platform/system/periodic_timer.h"
#include "runtime/core/errors.h"

namespace {

int periodFor(int hertz) {
  if (hertz == 0) raiseRuntimeError("Integer divide by zero");
  return 1000 / hertz;
}

} // namespace

Timer::Timer(PlatformRuntime* owner, int hertz)
    : owner_(owner), periodMs_(periodFor(hertz)),
      timer_(std::make_unique<platform::PeriodicTimer>(periodMs_, [this] { tick(); })) {}

// The thread stops before the count and the event it touches go away.
Timer::~Timer() { timer_.reset(); }

void Timer::tick() {
  ticks_.fetch_add(1);
  event_.signal();
}

int Timer::wait() {
  // A tick that lands between the signal and the count below is counted now and
  // signals again; the next wait then finds no new tick and keeps waiting.
  uint32_t now;
  do {
    while (!event_.wait(std::chrono::milliseconds(1000))) {
    }
    now = ticks_.load();
  } while (now == ticksAtLastWait_);
  int elapsed = static_cast<int>(now - ticksAtLastWait_);
  ticksAtLastWait_ = now;
  return elapsed;
}
