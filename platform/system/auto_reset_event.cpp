// The auto-reset event.
#include "platform/system/auto_reset_event.h"

namespace platform {

// A flag under a mutex holds the signal until one wait takes it, so several signals before a wait
// count as one.
void AutoResetEvent::signal() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  signalled_.notify_one();
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!signalled_.wait_for(lock, timeout, [&] { return set_; })) return false;
  set_ = false;
  return true;
}

} // namespace platform
