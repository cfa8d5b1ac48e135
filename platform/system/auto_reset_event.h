// An auto-reset event: signal wakes one waiter (or the next one to come) and
// is consumed by that wait. Any thread may signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class AutoResetEvent {
public:
  void signal();
  // True when the signal came within the timeout (and is consumed by this wait).
  bool wait(std::chrono::milliseconds timeout);

private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_ = false;
};

} // namespace platform
