// The pump and the window procedure, driven by messages posted into the queue:
// closing and the close prompt, host requests from another thread, the input
// feeds of the windowed modes, and delay.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media/input_driver.h"
#include "media/keyboard.h"
#include "media/mouse.h"
#include "platform/input_devices_fake.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "runtime/platform_runtime.h"
#include "tests/support/run_module.h"

using platform::Message;
using platform::MessageType;
using torva::test::RecordingDebugger;
using Events = std::vector<std::string>;

namespace {

class Pump : public ::testing::Test {
protected:
  void SetUp() override {
    p = createPlatformRuntime(nullptr, "", &debugger, 0);
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override {
    windowMode = kNoDisplay;
    setInputDisplaySizeQuery(nullptr);
    platform::setOkCancelSeam(nullptr);
    destroyPlatformRuntime(p);
  }
  void post(MessageType type, int a = 0, int b = 0) { p->messages().post({type, a, b}); }

  // Opens input over a fake device system.
  InputDriver& openFakeInput() {
    platform::installFakeInputSystem(std::make_shared<platform::FakeInputState>());
    InputDriver* input = p->openInput(0);
    EXPECT_NE(input, nullptr);
    return *input;
  }

  RecordingDebugger debugger;
  PlatformRuntime* p = nullptr;
};

// Posts a request from another thread after a while, noting that it did.
class LateRequest {
public:
  LateRequest(PlatformRuntime* p, void (PlatformRuntime::*request)())
      : thread_([this, p, request] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          posted = true;
          (p->*request)();
        }) {}
  ~LateRequest() { thread_.join(); }
  std::atomic<bool> posted{false};

private:
  std::thread thread_;
};

std::string askedCaption, askedText;
bool answer = false;
bool recordAnswer(const char* caption, const char* text) {
  askedCaption = caption;
  askedText = text;
  return answer;
}

bool display800x600(int& w, int& h) {
  w = 800;
  h = 600;
  return true;
}

} // namespace

TEST_F(Pump, CloseWithoutPromptEndsAtNextPumpAndDetachesTheDebugger) {
  EXPECT_TRUE(p->idle());
  post(MessageType::Close);
  EXPECT_FALSE(p->idle());
  EXPECT_FALSE(p->idle());
  EXPECT_EQ(hostDebugger.load(), nullptr);
  p->debugError("late");
  EXPECT_EQ(debugger.events, Events{});
}

TEST_F(Pump, ClosePromptAsksAndOnlyOkEnds) {
  platform::setOkCancelSeam(recordAnswer);
  p->setTitle("Quenfel", "Really quit?");
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    answer = ok;
    askedCaption.clear();
    post(MessageType::Close);
    EXPECT_EQ(p->idle(), !ok);
    EXPECT_EQ(askedCaption, "Quenfel");
    EXPECT_EQ(askedText, "Really quit?");
  }
}

TEST_F(Pump, HostStopSuspendsUntilTheRunRequest) {
  p->asyncStop();
  LateRequest run(p, &PlatformRuntime::asyncRun);
  EXPECT_TRUE(p->idle()); // blocks while suspended
  EXPECT_TRUE(run.posted);
  EXPECT_FALSE(programSuspended);
  EXPECT_EQ(debugger.events, (Events{"paused", "resumed"}));
}

TEST_F(Pump, EndRequestDuringSuspensionWakesThePumpAndEnds) {
  p->asyncStop();
  LateRequest end(p, &PlatformRuntime::asyncEnd);
  EXPECT_FALSE(p->idle());
  EXPECT_TRUE(end.posted);
  EXPECT_EQ(debugger.events, Events{"paused"});
  EXPECT_EQ(hostDebugger.load(), nullptr);
}

TEST_F(Pump, StopCommandSuspendsAtOnceAndIgnoresAStopWhileSuspended) {
  p->stop();
  EXPECT_TRUE(programSuspended);
  p->asyncStop(); // ignored while suspended
  LateRequest run(p, &PlatformRuntime::asyncRun);
  EXPECT_TRUE(p->idle());
  EXPECT_EQ(debugger.events, (Events{"paused", "resumed"}));
}

TEST_F(Pump, ErrorWhileWindowedSuspendsWithoutPausedAndEndsThePump) {
  p->debugError("Bad thing");
  EXPECT_TRUE(programSuspended);
  EXPECT_FALSE(p->idle()); // does not block: the program is no longer running
  EXPECT_EQ(debugger.events, Events{"error:Bad thing"});
}

namespace {

// A script of requests and window messages, one letter each: S stop request,
// R run request, L focus lost, G focus gained, T Alt+Tab; a dot waits.
Message scripted(char c) {
  switch (c) {
  case 'S': return {MessageType::StopRequest};
  case 'R': return {MessageType::RunRequest};
  case 'L': return {MessageType::Activate, 0};
  case 'G': return {MessageType::Activate, 1};
  default: return {MessageType::SysKeyUp, 15};
  }
}

} // namespace

// The latest request holds whatever the order of the window system's focus
// messages: a stop followed by a run ends resumed, a stop is not undone by a
// focus gain, and what the user does after the window is back still counts.
TEST_F(Pump, SuspensionFollowsTheLatestRequestWhateverTheFocusMessagesOrder) {
  const Events paused{"paused"}, pausedResumed{"paused", "resumed"};
  struct Case {
    int mode;
    const char* script;
    bool suspended;
    Events events;
  } cases[] = {
      {kFullScreen, "L", true, paused},
      {kFullScreen, "LG", false, pausedResumed},
      {kFullScreen, "T", true, paused},
      {kFullScreen, "TLG", false, pausedResumed},
      {kFullScreen, "SLRG", false, pausedResumed},
      {kFullScreen, "SRLG", false, pausedResumed},
      {kFullScreen, "SRL", false, pausedResumed},
      {kFullScreen, "SLR", false, pausedResumed},
      {kFullScreen, "SRGL", true, {"paused", "resumed", "paused"}},
      {kFullScreen, "SG", true, paused},
      {kFullScreen, "RSGL", true, paused},
      {kFullScreen, "LSG", true, paused},
      {kFullScreen, "LSGR", false, pausedResumed},
      {kFullScreen, "SSRR", false, pausedResumed},
      {kWindowed, "SRL", false, pausedResumed},
      {kWindowed, "LSG", true, paused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ": " << c.script);
    windowMode = c.mode;
    for (const char* s = c.script; *s; ++s) p->dispatch(scripted(*s));
    EXPECT_EQ(programSuspended, c.suspended);
    EXPECT_EQ(debugger.events, c.events);
    if (programSuspended) p->dispatch({MessageType::RunRequest});
    EXPECT_FALSE(programSuspended);
    p->dispatch({MessageType::Activate, 1}); // the foreground is back
    debugger.events.clear();
  }
}

// The same through the pump, with the run request posted by a host thread 20 and
// 100 ms after the stop and the focus loss before or after it.
TEST_F(Pump, FullScreenRunSoonAfterAStopIsNeverLost) {
  windowMode = kFullScreen;
  for (int waitMs : {20, 100}) {
    for (const char* script : {"S.RL", "S.RLG", "SL.R", "SL.RG"}) {
      SCOPED_TRACE(testing::Message() << script << ", " << waitMs << " ms");
      debugger.events.clear();
      std::atomic<bool> posted{false}, checked{false};
      std::thread host([&] {
        for (const char* s = script; *s; ++s) {
          if (*s == '.')
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
          else
            p->messages().post(scripted(*s));
        }
        posted = true;
        // A pump left blocked in a suspension is ended, so the test fails instead of hanging.
        for (int i = 0; i < 500 && !checked; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!checked) p->asyncEnd();
      });
      bool running = true;
      while (running && !posted) {
        running = p->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      running = running && p->idle(); // what came after the last pump
      checked = true;
      host.join();
      EXPECT_TRUE(running);
      EXPECT_FALSE(programSuspended);
      EXPECT_EQ(debugger.events, (Events{"paused", "resumed"}));
      if (!running) return; // the host ended the run
      p->dispatch({MessageType::Activate, 1});
    }
  }
}

TEST_F(Pump, HeldKeyFeedsOneKeyDown) {
  InputDriver& input = openFakeInput();
  post(MessageType::KeyDown, 30, 0);
  post(MessageType::KeyDown, 30, 1);
  post(MessageType::KeyDown, 30, 1);
  post(MessageType::KeyUp, 30);
  post(MessageType::KeyDown, 0, 0); // a key without a code feeds nothing
  EXPECT_TRUE(p->idle());
  EXPECT_EQ(input.getKeyboard()->keyHit(30), 1);
  EXPECT_FALSE(input.getKeyboard()->keyDown(30));
  EXPECT_EQ(input.getKeyboard()->getKey(), 30);
  EXPECT_EQ(input.getKeyboard()->getKey(), 0);
}

TEST_F(Pump, AltF4ClosesOnlyWhileInputIsClosed) {
  post(MessageType::SysKeyDown, 62);
  EXPECT_FALSE(p->idle());
}

TEST_F(Pump, AltF4DoesNothingWhileInputIsOpen) {
  InputDriver& input = openFakeInput();
  post(MessageType::SysKeyDown, 62);
  post(MessageType::SysKeyUp, 62);
  EXPECT_TRUE(p->idle());
  EXPECT_EQ(input.getKeyboard()->keyHit(62), 1);
}

TEST_F(Pump, SuspendedProgramFeedsNoInput) {
  InputDriver& input = openFakeInput();
  p->stop();
  post(MessageType::KeyDown, 30);
  p->asyncRun();
  EXPECT_TRUE(p->idle());
  EXPECT_EQ(input.getKeyboard()->keyHit(30), 0);
}

TEST_F(Pump, MouseInAScaledWindowIsScaledAndClamped) {
  ASSERT_NE(p->window, nullptr);
  InputDriver& input = openFakeInput();
  p->window->setClientSize(400, 300);
  setInputDisplaySizeQuery(display800x600);
  struct Case {
    int mode, x, y, wantX, wantY;
  } cases[] = {
      {kScaledWindow, 200, 150, 400, 300}, {kScaledWindow, 399, 299, 798, 598},
      {kScaledWindow, -5, 1000, 0, 599},   {kScaledWindow, 500, 301, 799, 599},
      {kWindowed, 200, 150, 200, 150},     {kWindowed, 900, -1, 799, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << ": " << c.x << "," << c.y);
    windowMode = c.mode;
    post(MessageType::MouseMove, c.x, c.y);
    EXPECT_TRUE(p->idle());
    EXPECT_EQ(input.getMouse()->axis(0), c.wantX);
    EXPECT_EQ(input.getMouse()->axis(1), c.wantY);
  }
}

TEST_F(Pump, MouseButtonsAndWheelFeedTheMouse) {
  InputDriver& input = openFakeInput();
  windowMode = kWindowed;
  post(MessageType::MouseWheel, 120); // no display: the wheel is not fed
  post(MessageType::MouseMove, 10, 10);
  EXPECT_TRUE(p->idle());
  EXPECT_EQ(input.getMouse()->axis(2), 0);
  EXPECT_EQ(input.getMouse()->axis(0), 0);

  setInputDisplaySizeQuery(display800x600);
  post(MessageType::ButtonDown, 2, platform::kHeldRight);
  post(MessageType::ButtonUp, 2, 0);
  post(MessageType::ButtonDown, 3, platform::kHeldMiddle);
  post(MessageType::MouseWheel, -240);
  EXPECT_TRUE(p->idle());
  EXPECT_EQ(input.getMouse()->keyHit(2), 1);
  EXPECT_TRUE(input.getMouse()->keyDown(3));
  EXPECT_EQ(input.getMouse()->axis(2), -240);
}

TEST_F(Pump, OpenInputOnceAndCloseOnlyTheOpenOne) {
  InputDriver& input = openFakeInput();
  EXPECT_EQ(p->openInput(0), nullptr);
  p->closeInput(nullptr);
  EXPECT_EQ(p->input.get(), &input);
  p->closeInput(&input);
  EXPECT_EQ(p->input, nullptr);
}

namespace {

// Counts the pumps of the queue.
class CountingSource : public platform::EventSource {
public:
  void fill(platform::MessageQueue&) override { ++fills; }
  void waitForEvents(int) override {}
  void wake() override {}
  int fills = 0;
};

} // namespace

TEST_F(Pump, DelaySleepsInSlicesOfAtMost100msBetweenPumps) {
  CountingSource counter;
  p->messages().setSource(&counter);
  EXPECT_TRUE(p->delay(250));
  EXPECT_GE(counter.fills, 3);
  counter.fills = 0;
  EXPECT_TRUE(p->delay(0));
  EXPECT_EQ(counter.fills, 1);
  p->messages().setSource(p->window.get());
}

TEST_F(Pump, DelayReturnsAtOnceAfterAClose) {
  post(MessageType::Close);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p->delay(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(PlatformRuntimeLifetime, OnlyOneAtATime) {
  PlatformRuntime* first = createPlatformRuntime(nullptr, "a b", nullptr, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(createPlatformRuntime(nullptr, "", nullptr, 0), nullptr);
  EXPECT_EQ(first->commandLine(), "a b");
  destroyPlatformRuntime(first);
  EXPECT_EQ(platformRuntimeInstance, nullptr);
}
