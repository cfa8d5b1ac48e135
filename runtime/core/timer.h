// Program timers ("%CreateTimer%hertz"): a periodic tick count with an
// auto-reset event, waited on by "%WaitTimer%timer". A timer's handle in the
// language is its address.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/system/auto_reset_event.h"

class PlatformRuntime;

namespace platform {
class PeriodicTimer;
}

class Timer {
public:
  // Rates the periodic timer can serve: 1 .. 1000 per second.
  static constexpr int kMaxHertz = 1000;

  // Ticks every 1000 / hertz ms. A rate of 0 ends the run with "Integer divide
  // by zero"; the caller refuses the other rates outside 1 .. kMaxHertz.
  Timer(PlatformRuntime* owner, int hertz);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Blocks until at least one tick since the previous wait; returns the ticks
  // elapsed since then. Does not pump messages.
  int wait();

  int periodMs() const { return periodMs_; }
  PlatformRuntime* owner() const { return owner_; }

private:
  void tick(); // on the timer's thread

  PlatformRuntime* owner_;
  platform::AutoResetEvent event_;
  int periodMs_;
  std::unique_ptr<platform::PeriodicTimer> timer_;
  std::atomic<uint32_t> ticks_{0};
  uint32_t ticksAtLastWait_ = 0;
};
