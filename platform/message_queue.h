// The main window's message queue: our layer in place of the system's. Window
// events (translated from SDL's by the window layer) and the posted
// pause/resume/end requests travel in one queue; any thread may post, only the
// main thread takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

enum class MessageType : uint32_t {
  None = 0,
  KeyDown,     // param1 = key code, param2 = 1 when auto-repeat
  KeyUp,       // param1 = key code
  SysKeyDown,  // as KeyDown, with Alt held (or the Alt key itself)
  SysKeyUp,    // as KeyUp, with Alt held
  MouseMove,   // param1 = x, param2 = y (client coordinates)
  ButtonDown,  // param1 = button 1 left, 2 right, 3 middle; param2 = buttons still held
  ButtonUp,    // as ButtonDown
  MouseWheel,  // param1 = delta, 120 per notch
  Close,       // the user asked to close the window
  Paint,       // the client area must be repainted; param1 kRepaintTick: only if it changed
  Activate,    // param1 = 1 activated, 0 deactivated
  StopRequest = 0x401,
  RunRequest = 0x402,
  EndRequest = 0x403,
};

// The Paint of the repaint timer.
constexpr int kRepaintTick = 1;

// Bits of the held-buttons parameter of ButtonDown and ButtonUp.
constexpr int kHeldLeft = 1, kHeldRight = 2, kHeldMiddle = 4;

struct Message {
  MessageType type = MessageType::None;
  int32_t param1 = 0;
  int32_t param2 = 0;
};

class MessageQueue;

// Where system events come from: the window layer translates them into
// messages. fill and waitForEvents run on the main thread, wake on any.
class EventSource {
public:
  virtual ~EventSource() = default;
  // Translates every pending system event into messages of the queue.
  virtual void fill(MessageQueue& queue) = 0;
  // Blocks until a system event is pending, wake is called, or the timeout passes.
  virtual void waitForEvents(int timeoutMs) = 0;
  virtual void wake() = 0;
};

class MessageQueue {
public:
  void post(const Message& m); // any thread
  // For the event source while it fills the queue: wakes no one.
  void add(const Message& m);
  bool peek(Message& out);     // takes the next message if there is one
  // Blocks until a message arrives (a post from another thread wakes it).
  void wait(Message& out);
  void clear();

  // Set by the window layer while its window exists; null runs on posts alone.
  void setSource(EventSource* source) { source_ = source; }

private:
  bool take(Message& out);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
  std::atomic<EventSource*> source_{nullptr};
};

} // namespace platform
