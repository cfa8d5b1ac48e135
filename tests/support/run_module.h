// Test host: links program modules built by the test build and runs them
// through the Runtime object with a debugger that records every notification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/debugger.h"
#include "runtime/core/module_linker.h"

namespace torva::test {

// Records notifications as "info:text", "error:text", "log:text", "paused",
// "resumed", "stmt:a,b", "enter:a,b,c", "leave".
class RecordingDebugger : public Debugger {
public:
  void resumed() override { events.push_back("resumed"); }
  void paused() override { events.push_back("paused"); }
  void statement(int a, int b) override;
  void enter(int a, int b, int c) override;
  void leave() override { events.push_back("leave"); }
  void info(const char* m) override { events.push_back(std::string("info:") + m); }
  void error(const char* m) override { events.push_back(std::string("error:") + m); }
  void log(const char* m) override { events.push_back(std::string("log:") + m); }
  virtual ~RecordingDebugger() = default;
  std::vector<std::string> events;
};

std::vector<uint8_t> readFile(const std::string& path);
// The path of a module built by torva_add_module.
std::string modulePath(const std::string& name);

// Links the module against the run-time's registrations.
LinkResult linkModuleFile(const std::string& name);

// Links and runs a module; returns the debugger's notifications.
std::vector<std::string> runModule(const std::string& name, int debugFlag = 1,
                                   const char* parameters = "");
// The same with a debugger of the caller's.
void runModuleWith(const std::string& name, Debugger& debugger, int debugFlag = 1,
                   const char* parameters = "");

} // namespace torva::test
