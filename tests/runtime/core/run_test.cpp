// One run: module creation and destruction, entering the program, what ends
// it, the debugger channel and the requests of a host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/system/fault_translation.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/core/runtime_object.h"
#include "tests/support/run_module.h"

using torva::test::RecordingDebugger;
using torva::test::runModule;
using Events = std::vector<std::string>;

// Falling off the end of the main code is reported as info, unlike End, which leaves no event.
TEST(Run, ReturnEndsWithProgramHasEnded) {
  EXPECT_EQ(runModule("spine_returns"),
            (Events{"stmt:7,8", "enter:1,2,3", "leave", "info:Program has ended"}));
}

TEST(Run, EndIsQuiet) { EXPECT_EQ(runModule("spine_end"), Events{}); }

// The module's own _fend returns like any function, so the run goes on to its normal end. The
// command would have left no events.
TEST(Run, ModuleSymbolHidesCommand) {
  EXPECT_EQ(runModule("spine_hides_end"), (Events{"stmt:5,5", "info:Program has ended"}));
}

namespace {

// Shared by the recording functions, which are plain function pointers and have no object to write
// to.
std::vector<std::string> calls;
// Index of the module whose create reports failure; -1 matches none.
int failAt = -1;

// K gives each module a function of its own, since create takes no argument that could tell them
// apart. The call is logged before the result, so a failing create is in the list too.
template <int K> bool recordCreate() {
  calls.push_back("create" + std::to_string(K));
  return K != failAt;
}
template <int K> bool recordDestroy() {
  calls.push_back("destroy" + std::to_string(K));
  return true;
}
// The fold runs once for each K, so m needs as many entries as the sequence has numbers.
template <int... K> void install(torva::CommandModule* m, std::integer_sequence<int, K...>) {
  ((m[K].create = &recordCreate<K>, m[K].destroy = &recordDestroy<K>), ...);
}

// Replaces the twelve module triples with recording ones for one test.
class ModuleTableSwap {
public:
  ModuleTableSwap() {
    calls.clear();
    failAt = -1;
    // Saved before install overwrites the table.
    std::copy_n(torva::commandModules(), torva::kCommandModuleCount, saved_);
    install(torva::commandModules(), std::make_integer_sequence<int, torva::kCommandModuleCount>{});
  }
  // Restoring in the destructor also covers a test that a failed ASSERT leaves early.
  ~ModuleTableSwap() { std::copy_n(saved_, torva::kCommandModuleCount, torva::commandModules()); }

private:
  torva::CommandModule saved_[torva::kCommandModuleCount];
};

// For example, "create" with {0, 1} gives "create0", "create1".
Events sequence(const char* what, std::initializer_list<int> ks) {
  Events out;
  for (int k : ks) out.push_back(what + std::to_string(k));
  return out;
}

Events concat(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

// The module that failed is not destroyed itself: with failAt 11 there are twelve creates, but the
// destroys start at 10. With failAt 0 nothing is left to undo.
TEST(Run, FailingCreateDestroysTheModulesBeforeIt) {
  ModuleTableSwap swap;
  failAt = 0;
  EXPECT_EQ(runModule("spine_returns"), Events{"info:Startup Error: basic_create failed"});
  EXPECT_EQ(calls, Events{"create0"});

  calls.clear();
  failAt = 11;
  EXPECT_EQ(runModule("spine_returns"), Events{"info:Startup Error: torva3d_create failed"});
  EXPECT_EQ(calls,
            concat(sequence("create", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                   sequence("destroy", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0})));
}

TEST(Run, TwoRunsCreateAndDestroyTwice) {
  ModuleTableSwap swap;
  runModule("spine_end");
  runModule("spine_end");
  // Destruction mirrors creation, so a module can still use the ones created before it while it
  // shuts down.
  auto one = concat(sequence("create", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                    sequence("destroy", {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(calls, concat(one, one));
}

TEST(Run, EndRequestBeforeEntryMeansEntryNeverRuns) {
  ModuleTableSwap swap;
  RecordingDebugger debugger;
  PlatformRuntime* p = createPlatformRuntime(nullptr, "", &debugger, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(createPlatformRuntime(nullptr, "", &debugger, 0), nullptr); // only one at a time
  p->asyncEnd();
  // Static so that the lambda needs no capture and converts to a plain function pointer. It is
  // reset separately because a static is initialised once per process.
  static bool entered;
  entered = false;
  EXPECT_EQ(torva::runProgram(p, [] { entered = true; }, 0), nullptr);
  destroyPlatformRuntime(p);
  EXPECT_FALSE(entered);
  // The modules were still created and destroyed; just the program's entry was skipped.
  EXPECT_EQ(calls.back(), "destroy0");
  EXPECT_TRUE(debugger.events.empty());
}

namespace {
// Captures what a statement hook sees of the run.
struct ProbeDebugger : RecordingDebugger {
  // Sampled inside the hook, because these values belong to the running program and the
  // floating-point state is different after the run.
  void statement(int a, int b) override {
    RecordingDebugger::statement(a, b);
    parameters = activePlatformRuntime->commandLine();
    controlWord = platform::floatingPointControlWord();
    mode = debugMode;
  }
  std::string parameters;
  unsigned controlWord = 0;
  int mode = -1;
};
} // namespace

TEST(Run, ParametersDebugFlagAndFloatingPointState) {
  ProbeDebugger debugger;
  // The blanks at both ends go and the two inside stay. The flag 0x101 has low byte 1.
  torva::test::runModuleWith("spine_returns", debugger, 0x101, "   -a  b  ");
  EXPECT_EQ(debugger.parameters, "-a  b");
  EXPECT_EQ(debugger.mode, 1); // only the low byte counts
  // The mask keeps the exception masks (bits 0 to 5), precision (8 and 9) and rounding (10 and
  // 11). Precision bits 00 mean 24-bit; 10, as in 0x023F, mean 53-bit.
  EXPECT_EQ(debugger.controlWord & 0x0F3F, 0x003Fu); // masked, 24-bit, nearest
  EXPECT_EQ(platform::floatingPointControlWord() & 0x0F3F, 0x023Fu); // 53-bit afterwards
}

TEST(Run, HostStopsResumesAndEndsFromAnotherThread) {
  // The host acts once the program runs (its first statement hook).
  struct StartedDebugger : RecordingDebugger {
    // Atomic, as the program's thread writes it while the host thread polls it.
    std::atomic<bool> started{false};
    void statement(int a, int b) override {
      started = true;
      RecordingDebugger::statement(a, b);
    }
  } debugger;
  // spine_waits loops 400 times with a delay of 5 each, about two seconds, so the requests below
  // arrive while it is still running.
  std::thread host([&debugger] {
    Runtime* rt = runtimeGetRuntime();
    while (!debugger.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rt->asyncStop();
    // Leaves time for a pump to notice the stop; an immediate asyncRun could overtake it and no
    // pause would be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rt->asyncRun();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    rt->asyncEnd();
  });
  torva::test::runModuleWith("spine_waits", debugger);
  // Joined before debugger, which the thread refers to, goes out of scope.
  host.join();
  // How many statement events occur depends on timing, so they are filtered out.
  Events marks;
  for (const auto& e : debugger.events)
    if (e.rfind("stmt:", 0) != 0) marks.push_back(e);
  EXPECT_EQ(marks, (Events{"paused", "resumed"})); // ended by the host: no info
}

// The first error closes the channel: the second error, the info and the later log all vanish.
TEST(DebuggerChannel, FirstErrorOrInfoWinsAndLogsStopThere) {
  RecordingDebugger debugger;
  PlatformRuntime* p = createPlatformRuntime(nullptr, "", &debugger, 0);
  p->debugLog("one");
  p->debugError("first");
  p->debugError("second");
  p->debugInfo("third");
  p->debugLog("two");
  EXPECT_FALSE(p->idle());
  destroyPlatformRuntime(p);
  EXPECT_EQ(debugger.events, (Events{"log:one", "error:first"}));
}
