// Core commands that take or return strings, and the timer wait, against a
// platform runtime with a recording debugger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"
#include "tests/runtime/lang/language_fixture.h"
#include "tests/support/run_module.h"
#include "tests/support/runtime_fixture.h"

namespace {

using torva::test::CommandTable;
using S = RuntimeString*;

// Each test gets a fresh run-time with the debug flag off and the parameters "-a b", and calls
// commands through their registered signatures.
class CoreCommands : public torva::test::RuntimeFixture {
protected:
  void SetUp() override { startRuntime({.debugFlag = 0, .parameters = "-a b"}); }
  void TearDown() override { stopRuntime(); }

  // Turns the outcome of a call into text. A tvEx without a message is a request to stop, which is
  // how the tests detect that a command pumped.
  std::string raised(auto call) {
    try {
      call();
    } catch (const tvEx& e) {
      return e.message ? e.message : "(stop)";
    }
    return "(nothing raised)";
  }

  // As a member it is built before SetUp starts the run-time.
  CommandTable core{torva::registerCoreCommands};
};

TEST_F(CoreCommands, RuntimeErrorCutsTheMessageTo255Characters) {
  std::string message(300, 'x');
  // The digits fill positions 250 to 259, so a cut at 255 keeps "01234" and an error of one
  // character shows.
  message.replace(250, 10, "0123456789");
  std::string expected = message.substr(0, 255);
  EXPECT_EQ(
      raised([&] { core.call<void(S)>("RuntimeError$message", tvStrConst(message.c_str())); }),
      expected);
  ASSERT_EQ(debugger.events.size(), 1u);
  EXPECT_EQ(debugger.events[0], "error:" + expected);
  // The command released its argument even though it left by an exception.
  EXPECT_EQ(activeStringCount(), 0);
}

TEST_F(CoreCommands, DelayZeroPumpsOnce) {
  core.call<void(int)>("Delay%millisecs", 0); // nothing pending: returns
  // Leaves a request pending, which the next pump turns into a stop; a Delay that returned without
  // pumping would raise nothing.
  runtime->asyncEnd();
  EXPECT_EQ(raised([&] { core.call<void(int)>("Delay%millisecs", 0); }), "(stop)");
}

TEST_F(CoreCommands, SetEnvThenGetEnv) {
  auto set = [&](const char* name, const char* value) {
    core.call<void(S, S)>("SetEnv$env_var$value", tvStrConst(name), tvStrConst(value));
  };
  auto get = [&](const char* name) {
    S s = core.call<S(S)>("$GetEnv$env_var", tvStrConst(name));
    // Copied out first, because the returned string belongs to the caller and is released next.
    std::string v = s->value;
    releaseString(s);
    return v;
  };
  set("TORVA_LANGUAGE_TEST", "some value");
  EXPECT_EQ(get("TORVA_LANGUAGE_TEST"), "some value");
  set("TORVA_LANGUAGE_TEST", "");
  EXPECT_EQ(get("TORVA_LANGUAGE_TEST"), "");
  // GetEnv gives "" for a missing variable as well, so the C library is asked whether it is really
  // gone.
  EXPECT_EQ(std::getenv("TORVA_LANGUAGE_TEST"), nullptr);
  // As in "name=value", the name ends at the first "=".
  set("TORVA_LANGUAGE_TEST=x", "y");
  // The joined text is "TORVA_LANGUAGE_TEST=x=y", so the value is what follows the first "=".
  EXPECT_EQ(get("TORVA_LANGUAGE_TEST"), "x=y");
  // The environment belongs to the whole process and would reach later tests.
  unsetenv("TORVA_LANGUAGE_TEST");
  EXPECT_EQ(activeStringCount(), 0);
}

TEST_F(CoreCommands, AppTitleWithoutAPromptRemovesAnEarlierOne) {
  core.call<void(S, S)>("AppTitle$title$close_prompt=\"\"", tvStrConst("Game"),
                        tvStrConst("Quit?"));
  EXPECT_EQ(runtime->title, "Game");
  EXPECT_EQ(runtime->closePrompt, "Quit?");
  // The empty prompt is stored as given, not taken as "leave unchanged".
  core.call<void(S, S)>("AppTitle$title$close_prompt=\"\"", tvStrConst("Game 2"), tvStrConst(""));
  EXPECT_EQ(runtime->title, "Game 2");
  EXPECT_EQ(runtime->closePrompt, "");
  EXPECT_EQ(activeStringCount(), 0);
}

TEST_F(CoreCommands, StringResults) {
  S line = core.call<S()>("$CommandLine");
  EXPECT_EQ(line->value, "-a b");
  core.call<void(S)>("DebugLog$text", tvStrConst("hello"));
  // A null string is logged as an empty one.
  core.call<void(S)>("DebugLog$text", nullptr);
  EXPECT_EQ(debugger.events, (std::vector<std::string>{"log:hello", "log:"}));
  // The one left is line, still held here; DebugLog released its own argument.
  EXPECT_EQ(activeStringCount(), 1);
}

TEST_F(CoreCommands, WaitTimerOnAHandleThatIsNoTimerReturnsZeroAndPumps) {
  EXPECT_EQ(core.call<int(int)>("%WaitTimer%timer", 0), 0);
  EXPECT_EQ(core.call<int(int)>("%WaitTimer%timer", 12345), 0);
  // Shows that the wait pumps even when it has no timer to wait for.
  runtime->asyncEnd();
  EXPECT_EQ(raised([&] { core.call<int(int)>("%WaitTimer%timer", 0); }), "(stop)");
}

TEST_F(CoreCommands, RuntimeStatsLogsTheThreeCounts) {
  CommandTable basic(basic_link);
  // Held across the call so that the string count is 1 and not 0.
  S kept = tvStrConst("kept");
  basic.call<void()>("RuntimeStats");
  EXPECT_EQ(debugger.events,
            (std::vector<std::string>{"log:Active strings :1", "log:Active objects :0",
                                      "log:Unreleased objs:0"}));
  releaseString(kept);
}

} // namespace
