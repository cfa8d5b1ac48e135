// A periodic timer: a thread of its own calls the tick function every period,
// at absolute deadlines on the monotonic clock, so a late tick is followed by
// the ones it delayed at once: no tick is lost and the rate does not drift.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class PeriodicTimer {
public:
  // periodMs of at least 1; the first tick comes one period after the start.
  PeriodicTimer(int periodMs, std::function<void()> tick);
  ~PeriodicTimer(); // stops the thread; no tick runs after it returns
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

private:
  void run();

  std::chrono::milliseconds period_;
  std::function<void()> tick_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_; // last, so it starts after everything it reads
};

} // namespace platform
