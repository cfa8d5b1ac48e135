// The frame of a test that calls commands as a running program does: the debug
// flag, the language-support module, a platform runtime with a recording
// debugger published where the command modules read it, the way back after a
// runtime error, and the check that a call raises one. Every folder's command
// fixture builds on it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/errors.h"
#include "runtime/core/platform_runtime.h"
#include "tests/support/run_module.h"

namespace torva::test {

class RuntimeFixture : public ::testing::Test {
protected:
  struct Start {
    int debugFlag = 1;
    int windowFlags = 0;         // as createPlatformRuntime takes them
    const char* parameters = ""; // the program's command line
    bool languageSupport = true; // the language-support module, created first as a run does
    bool window = false;         // the main window must exist (SDL's video started)
  };
  // A fresh runtime as given; a failed start is a fatal failure of the test.
  void startRuntime(const Start& start);
  // Frees the runtime and the language support, and clears what the start published.
  void stopRuntime();

  // After a runtime error: the run state as before it, so the test goes on.
  virtual void recover();
  // Runs f, which must raise a runtime error with the message.
  template <typename Fn> void expectError(Fn f, const std::string& message) {
    debugger.events.clear();
    try {
      f();
      ADD_FAILURE() << "no error, expected " << message;
    } catch (const tvEx& e) {
      EXPECT_STREQ(e.message ? e.message : "(none)", message.c_str());
    }
    recover();
  }

  RecordingDebugger debugger;
  PlatformRuntime* runtime = nullptr;

private:
  bool languageSupport_ = false;
};

} // namespace torva::test
