// The system clock (steady_clock) and the slot a test's clock takes.
#include "platform/system/clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

// Time comes from steady_clock unless setClock() has put another clock in the slot; milliseconds()
// reads whichever is in force.
class SystemClock final : public Clock {
public:
  int64_t nowMicroseconds() override {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void sleepUntil(int64_t t) override {
    using namespace std::chrono;
    std::this_thread::sleep_until(steady_clock::time_point(microseconds(t)));
  }
};

SystemClock systemClock;
Clock* installedClock = nullptr;

} // namespace

Clock& currentClock() { return installedClock ? *installedClock : systemClock; }
void setClock(Clock* c) { installedClock = c; }

// The cast keeps the low 32 bits, so 4294967296 ms reads as 0. Unsigned subtraction of two
// readings still gives spans below that across a wrap.
uint32_t milliseconds() { return static_cast<uint32_t>(currentClock().nowMicroseconds() / 1000); }

} // namespace platform
