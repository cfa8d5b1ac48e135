// The stand-alone executable's debugger: shows runtime errors in an "Error!"
// box and ignores everything else.
#pragma once

#include "runtime/core/debugger.h"

class NullDebugger final : public Debugger {
public:
  void resumed() override {}
  void paused() override {}
  void statement(int, int) override {}
  void enter(int, int, int) override {}
  void leave() override {}
  void info(const char*) override {}
  void error(const char* message) override;
  void log(const char*) override {}
};
