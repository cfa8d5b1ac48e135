// The main window's message queue.
#include "platform/video/message_queue.h"

namespace platform {

// Readers first let the event source, if there is one, fill the queue, then take the oldest
// message; post wakes a waiting reader, add only stores.
void MessageQueue::post(const Message& m) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(m);
  }
  ready_.notify_one();
  // After the push, so a waiter that found the queue empty is woken.
  if (EventSource* s = source_) s->wake();
}

void MessageQueue::add(const Message& m) {
  std::lock_guard lock(mutex_);
  queue_.push_back(m);
}

bool MessageQueue::take(Message& out) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return false;
  out = queue_.front();
  queue_.pop_front();
  return true;
}

bool MessageQueue::peek(Message& out) {
  // The mutex is not held here, so the source can add to this queue.
  if (EventSource* s = source_) s->fill(*this);
  return take(out);
}

void MessageQueue::wait(Message& out) {
  for (;;) {
    EventSource* s = source_;
    if (s) s->fill(*this);
    if (take(out)) return;
    if (s) {
      s->waitForEvents(1000);
    } else {
      std::unique_lock lock(mutex_);
      // The lock is dropped before take runs again; if another reader empties the queue in
      // between, the loop simply waits once more.
      ready_.wait(lock, [&] { return !queue_.empty(); });
    }
  }
}

void MessageQueue::clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
}

} // namespace platform
