// The interface through which the run-time reports to whoever runs it: the
// stand-alone executable's NullDebugger or a host program. Slot order is fixed.
#pragma once

class Debugger {
public:
  virtual void resumed() = 0;
  virtual void paused() = 0;
  virtual void statement(int a, int b) = 0;
  virtual void enter(int a, int b, int c) = 0;
  virtual void leave() = 0;
  virtual void info(const char* message) = 0;
  virtual void error(const char* message) = 0;
  virtual void log(const char* message) = 0;

protected:
  ~Debugger() = default;
};
