// The input driver over the fake device system: set-up failures, acquisition,
// the pointer count, full-screen reads of keyboard, mouse and joysticks, and
// characters.
#include "media/input/joystick.h"
#include "media/input/keyboard.h"
#include "media/input/mouse.h"
#include "tests/media/input/input_test_support.h"

namespace {

using input_test::PlatformFixture;
using platform::FakeDevice;
using platform::FakeInputState;

class InputDriverTest : public PlatformFixture {};

// ---- Set-up ----------------------------------------------------------------

struct SetUpFailure {
  const char* message;
  // A pointer to the failure flag lets one table drive either device, since keyboard and mouse
  // share the FakeDevice type.
  bool FakeDevice::*step;
  bool keyboard; // which device fails (else the mouse)
};

// A device that fails any set-up step is given up: its getter returns null, the handle is closed
// again and one message names the step. The other device must still come up, which the two getter
// checks prove together.
TEST_F(InputDriverTest, EachFailingSetUpStepIsReportedAndYieldsNoDevice) {
  const SetUpFailure cases[] = {
      {"keyboard: CreateDeviceEx failed", &FakeDevice::failCreate, true},
      {"keyboard: SetCooperativeLevel failed", &FakeDevice::failCooperation, true},
      {"keyboard: SetDataFormat failed", &FakeDevice::failFormat, true},
      {"keyboard: SetProperty failed", &FakeDevice::failBufferSize, true},
      {"mouse: CreateDeviceEx failed", &FakeDevice::failCreate, false},
      {"mouse: SetCooperativeLevel failed", &FakeDevice::failCooperation, false},
      {"mouse: SetDataFormat failed", &FakeDevice::failFormat, false},
  };
  for (const SetUpFailure& c : cases) {
    SCOPED_TRACE(c.message);
    // Cleared for each case, as the check below expects exactly one event from this driver alone.
    debugger.events.clear();
    hostDebugger = &debugger; // the first report of a run detaches it
    // A new fake state drops the flag set by the previous case. It has to be in place before
    // makeDriver, because the devices are set up while the driver is built.
    fake = std::make_shared<FakeInputState>();
    (c.keyboard ? fake->keyboard : fake->mouse).*c.step = true;
    InputDriver& d = makeDriver();
    EXPECT_EQ(d.getKeyboard() == nullptr, c.keyboard);
    EXPECT_EQ(d.getMouse() == nullptr, !c.keyboard);
    EXPECT_FALSE((c.keyboard ? fake->keyboard : fake->mouse).open); // released again
    ASSERT_EQ(debugger.events.size(), 1u);
    EXPECT_EQ(debugger.events[0], std::string("info:") + c.message);
  }
}

TEST_F(InputDriverTest, KeyboardBufferHolds32Records) {
  InputDriver& d = makeDriver();
  ASSERT_NE(d.getKeyboard(), nullptr);
  EXPECT_EQ(fake->keyboard.bufferSize, 32);
  EXPECT_TRUE(debugger.events.empty());
}

// Of four sticks, 1 fails to be created and 2 fails its format, so sticks 0 and 3 remain and are
// renumbered 0 and 1. Type 1 is a gamepad, 2 another stick, and 0 answers an index outside the
// list. Unlike keyboard and mouse, a failing stick leaves no message.
TEST_F(InputDriverTest, FailingJoysticksAreSkippedSilently) {
  fake->joysticks.resize(4);
  fake->joysticks[0].gamepad = true;
  fake->joysticks[1].failCreate = true;
  fake->joysticks[2].failFormat = true;
  InputDriver& d = makeDriver();
  ASSERT_EQ(d.countJoysticks(), 2);
  EXPECT_EQ(d.getJoystickType(0), 1);
  EXPECT_EQ(d.getJoystickType(1), 2);
  EXPECT_EQ(d.getJoystickType(2), 0);
  EXPECT_EQ(d.getJoystickType(-1), 0);
  EXPECT_EQ(d.getJoystick(2), nullptr);
  EXPECT_FALSE(fake->joysticks[2].open);
  EXPECT_TRUE(debugger.events.empty());
}

// Without a device system there is no driver at all: the result is null and the debugger gets one
// message. The fake is installed first because createInputDriver takes only the runtime and has to
// find the system itself.
TEST_F(InputDriverTest, AFailedDeviceSystemIsReported) {
  fake->failStart = true;
  platform::installFakeInputSystem(fake);
  EXPECT_EQ(createInputDriver(*runtime), nullptr);
  EXPECT_EQ(debugger.events, std::vector<std::string>{"info:Create DirectInput failed"});
}

// ---- Acquisition and the pointer -------------------------------------------

TEST_F(InputDriverTest, AcquireAndUnacquireResetOnlyOnARealChange) {
  InputDriver& d = makeDriver();
  Keyboard& k = *d.getKeyboard();
  d.wmKeyDown(30);
  // The driver starts unacquired, so this call must neither reset the key nor touch the pointer
  // count.
  d.unacquire(); // not acquired: the window-fed state stays
  EXPECT_TRUE(k.keyDown(30));
  EXPECT_EQ(fake->cursorCount, 0);

  d.acquire(); // acquires: reset
  EXPECT_TRUE(d.inputAcquired());
  EXPECT_TRUE(fake->keyboard.acquired);
  EXPECT_TRUE(fake->mouse.acquired);
  EXPECT_EQ(fake->cursorCount, -1);
  EXPECT_FALSE(k.keyDown(30));

  fake->keyboard.keys.push_back({30, true});
  EXPECT_TRUE(k.keyDown(30));
  d.acquire(); // already acquired: asked again, state kept
  // The second acquire reaches the device again but skips the reset and leaves the pointer count
  // alone, so repeated calls do not push the count down further.
  EXPECT_EQ(fake->keyboard.acquireCalls, 2);
  EXPECT_TRUE(k.keyDown(30));
  EXPECT_EQ(fake->cursorCount, -1);

  d.unacquire(); // releases: reset
  EXPECT_FALSE(d.inputAcquired());
  EXPECT_FALSE(fake->keyboard.acquired);
  EXPECT_FALSE(k.keyDown(30));
  EXPECT_EQ(fake->cursorCount, 0);
}

// The final count does not depend on where it started. From -5 acquire raises it to -1, and from 3
// it lowers it to -1; unacquire likewise brings either one to 0.
TEST_F(InputDriverTest, APointerCountEndsAtZeroShownAndMinusOneHidden) {
  InputDriver& d = makeDriver();
  for (int start : {-5, -1, 0, 3}) {
    SCOPED_TRACE(start);
    fake->cursorCount = start;
    d.acquire();
    EXPECT_EQ(fake->cursorCount, -1);
    fake->cursorCount = start;
    d.unacquire();
    EXPECT_EQ(fake->cursorCount, 0);
  }
}

// The driver's acquired state is separate from that of each device. With the keyboard refusing,
// the driver and the mouse still count as acquired, and the keyboard goes on taking key messages
// from the window.
TEST_F(InputDriverTest, AFailedAcquireLeavesTheDeviceWindowFed) {
  fake->keyboard.failAcquire = true;
  InputDriver& d = makeDriver();
  d.acquire();
  EXPECT_TRUE(d.inputAcquired());
  EXPECT_FALSE(d.getKeyboard()->acquired());
  EXPECT_TRUE(d.getMouse()->acquired());
  d.wmKeyDown(57);
  EXPECT_TRUE(d.getKeyboard()->keyDown(57));
}

// ---- Full-screen reads -----------------------------------------------------

TEST_F(InputDriverTest, AcquiredKeyboardReadsItsRecords) {
  InputDriver& d = makeDriver();
  Keyboard& k = *d.getKeyboard();
  d.acquire();
  // Key 203 goes down and up between two reads. It is no longer down, but the press still counts
  // as a hit and still enters the queue, ahead of 42.
  fake->keyboard.keys = {{203, true}, {203, false}, {42, true}};
  EXPECT_EQ(k.keyHit(203), 1);
  EXPECT_FALSE(k.keyDown(203));
  EXPECT_TRUE(k.keyDown(42));
  EXPECT_EQ(k.getKey(), 203);
  EXPECT_EQ(k.getKey(), 42);

  fake->keyboard.failRead = true; // a failing read changes nothing
  // The release waits while reads fail, so 42 stays down until the first read that succeeds.
  fake->keyboard.keys = {{42, false}};
  EXPECT_TRUE(k.keyDown(42));
  fake->keyboard.failRead = false;
  EXPECT_FALSE(k.keyDown(42));
}

// The position is kept within 0 to 799 and 0 to 599. It starts at 0, so 5000 stops at 799, and
// -9000 from there stops at 0. A later step of 10 then gives 10, which shows that the overshoot is
// not remembered.
TEST_F(InputDriverTest, FullScreenMouseIsClampedToTheFrontCanvas) {
  setInputDisplaySizeQuery(input_test::display800x600);
  InputDriver& d = makeDriver();
  Mouse& m = *d.getMouse();
  d.acquire();
  fake->mouse.mouse.dx = fake->mouse.mouse.dy = 5000;
  EXPECT_EQ(m.getAxisState(0), 799.0f);
  EXPECT_EQ(m.getAxisState(1), 599.0f);
  fake->mouse.mouse.dx = fake->mouse.mouse.dy = -9000;
  EXPECT_EQ(m.getAxisState(0), 0.0f);
  EXPECT_EQ(m.getAxisState(1), 0.0f);
  fake->mouse.mouse.dx = 10;
  fake->mouse.mouse.dz = 120;
  EXPECT_EQ(m.getAxisState(0), 10.0f);
  EXPECT_EQ(m.getAxisState(2), 120.0f);
  // The wheel adds up over the reads and is not bound to the canvas: 120 - 60 = 60.
  fake->mouse.mouse.dz = -60;
  EXPECT_EQ(m.getAxisState(2), 60.0f);
}

// No display size query is set here, so there is nothing to clamp to and the movement is dropped,
// wheel included. Buttons do not depend on the display and are still read. Device button n becomes
// code n + 1, so the right button, index 1, is code 2.
TEST_F(InputDriverTest, FullScreenMouseWithoutDisplayKeepsItsAxesButReadsButtons) {
  InputDriver& d = makeDriver();
  Mouse& m = *d.getMouse();
  d.acquire();
  fake->mouse.mouse.dx = 50;
  fake->mouse.mouse.dz = 120;
  fake->mouse.mouse.buttons[1] = true; // right
  EXPECT_EQ(m.getAxisState(0), 0.0f);
  EXPECT_EQ(m.getAxisState(2), 0.0f);
  EXPECT_TRUE(m.keyDown(2));
  EXPECT_FALSE(m.keyDown(1));
  EXPECT_FALSE(m.keyDown(3));
  fake->mouse.mouse.buttons[2] = true; // middle
  // Codes come out in the order in which the presses were read: 2 was seen by the queries above, 3
  // only by this one.
  EXPECT_EQ(m.getKey(), 2);
  EXPECT_EQ(m.getKey(), 3);
}

// The driver is not acquired, so the window messages set the state. A move gives an absolute
// position, while wheel steps add up: 120 - 240 = -120. moveMouse replaces the position that the
// axes report.
TEST_F(InputDriverTest, WindowFeedersAndMoveMouse) {
  InputDriver& d = makeDriver();
  Mouse& m = *d.getMouse();
  d.wmMouseMove(12, 34);
  d.wmMouseWheel(120);
  d.wmMouseWheel(-240);
  d.wmMouseDown(3);
  EXPECT_EQ(m.getAxisState(0), 12.0f);
  EXPECT_EQ(m.getAxisState(1), 34.0f);
  EXPECT_EQ(m.getAxisState(2), -120.0f);
  EXPECT_TRUE(m.keyDown(3));
  d.wmMouseUp(3);
  EXPECT_FALSE(m.keyDown(3));
  d.moveMouse(100, 200);
  EXPECT_EQ(m.getAxisState(0), 100.0f);
  EXPECT_EQ(m.getAxisState(1), 200.0f);
}

// ---- Joysticks -------------------------------------------------------------

class JoystickTest : public PlatformFixture {
protected:
  // The order matters: the base class starts the runtime that the driver needs, and the stick must
  // be in the fake before the driver is built, since sticks are listed at that time.
  void SetUp() override {
    PlatformFixture::SetUp();
    fake->joysticks.resize(1);
    makeDriver();
  }
  FakeDevice& device() { return fake->joysticks[0]; }
  Joystick& joystick() { return *driver->getJoystick(0); }
};

// A stick needs no acquire call on the driver. Its first query acquires the device and already
// returns the fresh value, here raw 0 as -1.
TEST_F(JoystickTest, AcquiresItselfOnTheFirstQuery) {
  device().joystick.x = 0;
  EXPECT_FALSE(joystick().acquired());
  EXPECT_EQ(joystick().getAxisState(0), -1.0f);
  EXPECT_TRUE(joystick().acquired());
  EXPECT_EQ(device().acquireCalls, 1);
}

// The time since the last poll is taken so that it survives the 32-bit clock passing zero. From
// 0xFFFFFFFE to 0 is 2 ms, too soon; to 1 it is 3 ms, so it polls. Five of the eight queries poll,
// and the others answer from the last reading.
TEST_F(JoystickTest, PollsAtMostOncePer3MillisecondsAcrossTheClockWrap) {
  struct Query {
    uint32_t clock;
    bool polls;
  };
  const Query queries[] = {{0xFFFFFFF0u, true}, {0xFFFFFFF2u, false}, {0xFFFFFFF3u, true},
                           {0xFFFFFFFEu, true}, {0x00000000u, false}, {0x00000001u, true},
                           {0x00000001u, false}, {0x00000004u, true}};
  int polls = 0;
  for (const Query& q : queries) {
    SCOPED_TRACE(q.clock);
    fake->clock = q.clock;
    joystick().getAxisState(0);
    if (q.polls) ++polls;
    // Each poll that goes ahead reads the state once (the first after acquiring).
    EXPECT_EQ(device().readCalls, polls);
  }
}

TEST_F(JoystickTest, AxesScaleRawValuesToMinusOnePlusOne) {
  for (int raw : {0, 1, 32767, 32768, 65534, 65535}) {
    SCOPED_TRACE(raw);
    // Moves the clock far enough for the next query to poll; otherwise it would return the
    // previous raw value.
    fake->clock += 3;
    device().joystick.y = raw;
    // The comparison is exact, so the driver must use this same single-precision formula. Raw 0
    // gives -1, and 65535 times the factor is about 2, which gives about 1.
    EXPECT_EQ(joystick().getAxisState(1), static_cast<float>(raw) * 3.0518044e-5f - 1.0f);
  }
  fake->clock += 3;
  device().joystick.x = 32768;
  float centre = joystick().getAxisState(0);
  EXPECT_NE(centre, 0.0f); // not exactly 0
  EXPECT_NEAR(centre, 0.000015f, 0.000001f);
  EXPECT_EQ(joystick().getAxisState(2), centre); // an axis left alone is at the centre
}

// Code 0 means an empty queue, so device button n is reported as n + 1. Button 30 becomes 31,
// while button 31 would become 32 and is left out. The presses are queued in ascending order.
TEST_F(JoystickTest, ButtonsOneTo31FollowDeviceButtonsZeroTo30) {
  device().joystick.buttons[0] = true;
  device().joystick.buttons[30] = true;
  device().joystick.buttons[31] = true;
  EXPECT_TRUE(joystick().keyDown(1));
  EXPECT_TRUE(joystick().keyDown(31));
  EXPECT_FALSE(joystick().keyDown(32));
  EXPECT_EQ(joystick().getKey(), 1);
  EXPECT_EQ(joystick().getKey(), 31);
  EXPECT_EQ(joystick().getKey(), 0);
}

// A lost stick recovers within one query: the poll fails, the waiting messages are pumped, the
// device is acquired again and the new state is read.
TEST_F(JoystickTest, AFailedPollPumpsAndAcquiresAgain) {
  device().joystick.x = 65535;
  joystick().getAxisState(0);
  ASSERT_TRUE(joystick().acquired());

  // Detached (the device dropped its acquisition): the next poll fails.
  device().acquired = false;
  // A value other than the earlier 65535 proves that the -1 below was read after acquiring again.
  device().joystick.x = 0;
  // This message serves only as a marker: an empty queue afterwards shows that the pump ran.
  runtime->messages().post({platform::MessageType::EndRequest});
  fake->clock += 3;
  EXPECT_EQ(joystick().getAxisState(0), -1.0f);
  platform::Message left;
  EXPECT_FALSE(runtime->messages().peek(left)); // pumped
  EXPECT_EQ(device().acquireCalls, 2);
  EXPECT_TRUE(joystick().acquired());

  // When acquiring fails too, the query stops after the reset.
  device().acquired = false;
  device().failAcquire = true;
  int reads = device().readCalls;
  fake->clock += 3;
  // The reset leaves the axis at 0, not at the -1 that the device's raw 0 would give, and the read
  // count stays unchanged.
  EXPECT_EQ(joystick().getAxisState(0), 0.0f);
  EXPECT_FALSE(joystick().acquired());
  EXPECT_EQ(device().readCalls, reads);
}

// ---- Characters ------------------------------------------------------------

TEST_F(InputDriverTest, ToAsciiTable) {
  // Keys pressed through the window before the query; toAscii takes Shift, Control and Alt from
  // the keyboard state.
  struct Case {
    int key;
    std::vector<int> held;
    int character;
  };
  // Shift is 42 or 54, Control 29 or 157, Alt 56 or 184. Control turns a letter into its place in
  // the alphabet, so A gives 1 and Z gives 26, and Shift makes no difference to that. Alt alone
  // changes nothing, but Control with Alt gives 0. The cursor keys give small codes of their own,
  // and keys without a character give 0.
  const Case cases[] = {
      {199, {}, 1},  {207, {}, 2},  {210, {}, 3},  {211, {}, 4},        {201, {}, 5},
      {209, {}, 6},  {200, {}, 28}, {208, {}, 29}, {205, {}, 30},       {203, {}, 31},
      {30, {}, 'a'}, {30, {42}, 'A'}, {30, {54}, 'A'}, {42, {42}, 0},   {54, {}, 0},
      {156, {}, 13}, {28, {}, 13},  {181, {}, '/'}, {30, {29}, 1},      {44, {157}, 26},
      {30, {29, 42}, 1}, {30, {56}, 'a'}, {30, {29, 56}, 0}, {30, {157, 184}, 0},
      {2, {}, '1'},  {2, {42}, '!'}, {2, {29}, 0},  {14, {}, 8},        {1, {}, 27},
      {57, {}, ' '}, {59, {}, 0},   {0, {}, 0},    {26, {29}, 27},      {55, {}, '*'},
      {74, {}, '-'}, {71, {}, 0},   {255, {}, 0},
  };
  InputDriver& d = makeDriver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    for (int k : c.held) d.wmKeyDown(k);
    EXPECT_EQ(d.toAscii(c.key), c.character);
    // Releases the held keys so that the next case starts without modifiers.
    for (int k : c.held) d.wmKeyUp(k);
  }
}

} // namespace
