// The periodic timer thread.
#include "platform/system/periodic_timer.h"

namespace platform {

// The thread waits on stop_ until each deadline, so the destructor can end a wait early, while a
// tick already running is finished before join returns.
PeriodicTimer::PeriodicTimer(int periodMs, std::function<void()> tick)
    : period_(periodMs < 1 ? 1 : periodMs), tick_(std::move(tick)), thread_([this] { run(); }) {}

PeriodicTimer::~PeriodicTimer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  thread_.join();
}

void PeriodicTimer::run() {
  auto deadline = std::chrono::steady_clock::now() + period_;
  std::unique_lock lock(mutex_);
  while (!stop_.wait_until(lock, deadline, [&] { return stopping_; })) {
    // Unlocked so the destructor can set stopping_ during a long tick.
    lock.unlock();
    tick_();
    lock.lock();
    deadline += period_;
  }
}

} // namespace platform
