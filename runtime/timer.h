// Program timers ("%CreateTimer%hertz"): a periodic tick count with an
// auto-reset event, waited on by "%WaitTimer%timer".
#pragma once

class PlatformRuntime;

class Timer {
public:
  Timer(PlatformRuntime* owner, int hertz);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Blocks until at least one tick since the previous wait; returns the ticks
  // elapsed since then.
  int wait();
};
