// The SDL back end of the device layer, fed with pushed SDL events, and the key
// code table.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/input/input_devices.h"
#include "platform/video/sdl/key_codes.h"

namespace {

using platform::DeviceFormat;

// Extended keys carry the code of their plain partner plus 128: keypad Enter is 28 + 128 = 156,
// right Control 29 + 128 = 157, and Home 71 + 128 = 199, where 71 is keypad 7. Keys without a
// code, such as F20, give 0.
TEST(KeyCodes, ScanCodeNumberingWithExtendedKeys) {
  const std::pair<SDL_Scancode, int> cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},     {SDL_SCANCODE_1, 2},         {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_Q, 16},         {SDL_SCANCODE_A, 30},        {SDL_SCANCODE_Z, 44},
      {SDL_SCANCODE_LSHIFT, 42},    {SDL_SCANCODE_RSHIFT, 54},   {SDL_SCANCODE_LCTRL, 29},
      {SDL_SCANCODE_RCTRL, 157},    {SDL_SCANCODE_LALT, 56},     {SDL_SCANCODE_RALT, 184},
      {SDL_SCANCODE_SPACE, 57},     {SDL_SCANCODE_F1, 59},       {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_HOME, 199},     {SDL_SCANCODE_UP, 200},      {SDL_SCANCODE_PAGEUP, 201},
      {SDL_SCANCODE_LEFT, 203},     {SDL_SCANCODE_RIGHT, 205},   {SDL_SCANCODE_END, 207},
      {SDL_SCANCODE_DOWN, 208},     {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_INSERT, 210},
      {SDL_SCANCODE_DELETE, 211},   {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_KP_7, 71},      {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_KP_MULTIPLY, 55},
      {SDL_SCANCODE_UNKNOWN, 0},    {SDL_SCANCODE_F20, 0},
  };
  for (auto [scancode, code] : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(scancode));
    EXPECT_EQ(platform::keyCodeFromScancode(scancode), code);
  }
  // One past the last scancode must give 0 as well, not read beyond a table.
  EXPECT_EQ(platform::keyCodeFromScancode(SDL_NUM_SCANCODES), 0);
}

class SdlDevicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    system = platform::createSdlInputSystem();
    ASSERT_NE(system, nullptr);
  }
  // The focus policy and SDL's event queue are global, so both are cleared here; a leftover event
  // would otherwise reach the next test's devices.
  void TearDown() override {
    system.reset();
    platform::setInputFocusPolicy({});
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  // Does the set-up steps that come before acquire, but does not acquire, so each test picks that
  // moment. Only the keyboard gets a buffer size.
  std::unique_ptr<platform::SystemInputDevice> open(DeviceFormat format) {
    auto d = format == DeviceFormat::Keyboard ? system->createKeyboard() : system->createMouse();
    EXPECT_TRUE(d->setCooperation(nullptr));
    EXPECT_TRUE(d->setFormat(format));
    if (format == DeviceFormat::Keyboard) {
      EXPECT_TRUE(d->setBufferSize(32));
    }
    return d;
  }
  // Takes a copy, so a caller can push one event several times or alter it afterwards.
  // SDL_PushEvent returns 1 when the event was queued.
  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  static void pushKey(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat;
    push(e);
  }

  std::unique_ptr<platform::InputSystem> system;
};

TEST_F(SdlDevicesTest, AcquiringFollowsTheFocusRule) {
  auto keyboard = open(DeviceFormat::Keyboard);
  EXPECT_FALSE(keyboard->acquire()); // a headless run has no focused window
  platform::KeyRecord r[4];
  // -1 means that the device is not acquired, while 0 means acquired with nothing waiting.
  EXPECT_EQ(keyboard->readKeys(r, 4), -1);

  platform::setInputFocusPolicy([](SDL_Window*) { return true; });
  EXPECT_TRUE(keyboard->acquire());
  EXPECT_EQ(keyboard->readKeys(r, 4), 0);

  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  // Losing the focus takes the acquisition away, even though the policy still answers true.
  push(lost);
  EXPECT_EQ(keyboard->readKeys(r, 4), -1);

  auto unformatted = system->createMouse();
  // A mouse refuses the keyboard format and so is left without one. The policy allows the focus by
  // now, so the failing acquire comes from the missing format.
  EXPECT_FALSE(unformatted->setFormat(DeviceFormat::Keyboard));
  EXPECT_FALSE(unformatted->acquire());
}

// A record is kept only for a real change of a key that has a code, made while the device is
// acquired. Of the events pushed after acquire, the repeat and F20 drop out, which leaves the
// press and the release of 203.
TEST_F(SdlDevicesTest, KeyboardBuffersPressesWithoutRepeatsUpToItsSize) {
  platform::setInputFocusPolicy([](SDL_Window*) { return true; });
  auto keyboard = open(DeviceFormat::Keyboard);
  pushKey(SDL_SCANCODE_A, true); // before acquiring: not seen
  ASSERT_TRUE(keyboard->acquire());
  pushKey(SDL_SCANCODE_LEFT, true);
  pushKey(SDL_SCANCODE_LEFT, true, true);
  pushKey(SDL_SCANCODE_LEFT, false);
  pushKey(SDL_SCANCODE_F20, true); // no code
  platform::KeyRecord r[40];
  ASSERT_EQ(keyboard->readKeys(r, 40), 2);
  EXPECT_EQ(r[0].code, 203);
  EXPECT_TRUE(r[0].down);
  EXPECT_EQ(r[1].code, 203);
  EXPECT_FALSE(r[1].down);

  // 40 alternating presses and releases overfill the buffer of 32. The first read takes 10, the
  // second the remaining 22, and the last 8 events are lost.
  for (int k = 0; k < 40; ++k) pushKey(SDL_SCANCODE_SPACE, k % 2 == 0);
  EXPECT_EQ(keyboard->readKeys(r, 10), 10);
  EXPECT_EQ(keyboard->readKeys(r, 40), 22); // 32 kept
  EXPECT_EQ(keyboard->readKeys(r, 40), 0);
}

// Movement adds up between reads: two events of 7 and -3 give 14 and -6. A wheel notch counts as
// 120, so -2 gives -240. SDL numbers the middle button 2 and the right one 3, whereas the reading
// has right at index 1 and middle at index 2.
TEST_F(SdlDevicesTest, MouseReadsMotionWheelAndButtonsInOurOrder) {
  platform::setInputFocusPolicy([](SDL_Window*) { return true; });
  auto mouse = open(DeviceFormat::Mouse);
  ASSERT_TRUE(mouse->acquire());
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 7;
  e.motion.yrel = -3;
  push(e);
  push(e);
  e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = -2;
  push(e);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  push(e);
  e.button.button = SDL_BUTTON_MIDDLE;
  push(e);
  platform::MouseReading m;
  ASSERT_TRUE(mouse->readMouse(m));
  EXPECT_EQ(m.dx, 14);
  EXPECT_EQ(m.dy, -6);
  EXPECT_EQ(m.dz, -240);
  EXPECT_FALSE(m.buttons[0]);
  EXPECT_TRUE(m.buttons[1]); // right
  EXPECT_TRUE(m.buttons[2]); // middle
  // The event still names the middle button, so only that one is released.
  e.type = SDL_MOUSEBUTTONUP;
  push(e);
  ASSERT_TRUE(mouse->readMouse(m));
  EXPECT_EQ(m.dx, 0); // motion is since the last read
  EXPECT_EQ(m.dz, 0);
  EXPECT_TRUE(m.buttons[1]); // buttons are held states
  EXPECT_FALSE(m.buttons[2]);
}

// This is a running count, not a flag: two hides need two shows to get back to 0, and it can rise
// above 0. Each call returns the new count.
TEST_F(SdlDevicesTest, PointerCountDrivesTheCursor) {
  EXPECT_EQ(system->showCursor(false), -1);
  EXPECT_EQ(system->showCursor(false), -2);
  EXPECT_EQ(system->showCursor(true), -1);
  EXPECT_EQ(system->showCursor(true), 0);
  EXPECT_EQ(system->showCursor(true), 1);
  EXPECT_EQ(system->showCursor(false), 0);
}

} // namespace

namespace {

// SDL's virtual joysticks stand in for attached hardware.
TEST_F(SdlDevicesTest, JoysticksArePolledAndFailWhenDetached) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  // Two axes leave z without a source, and 33 buttons provide one, index 32, beyond the 32 that a
  // reading holds.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 33, 0);
  ASSERT_GE(index, 0);
  // The system made in SetUp started before the stick was attached and would not list it.
  system = platform::createSdlInputSystem(); // lists what is attached at its start
  auto list = system->listJoysticks();
  auto found = std::find_if(list.begin(), list.end(),
                            [index](const platform::JoystickInstance& i) { return i.id == index; });
  ASSERT_NE(found, list.end());
  EXPECT_TRUE(found->gamepad);

  auto j = system->createJoystick(index);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(j->setCooperation(nullptr));
  ASSERT_TRUE(j->setFormat(DeviceFormat::Joystick));
  // The format is set, but polling also needs an acquired device.
  EXPECT_FALSE(j->poll()); // not acquired
  platform::setInputFocusPolicy([](SDL_Window*) { return true; });
  ASSERT_TRUE(j->acquire());

  // The test opens its own handle to move the virtual stick; the device under test only sees the
  // result through its poll.
  SDL_Joystick* handle = SDL_JoystickOpen(index);
  SDL_JoystickSetVirtualAxis(handle, 0, -32768);
  SDL_JoystickSetVirtualAxis(handle, 1, 32767);
  SDL_JoystickSetVirtualButton(handle, 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(handle, 32, SDL_PRESSED);
  ASSERT_TRUE(j->poll());
  platform::JoystickReading r;
  ASSERT_TRUE(j->readJoystick(r));
  // SDL's signed range is shifted by 32768: -32768 becomes 0, 32767 becomes 65535, and a missing
  // axis rests at 0 + 32768.
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 65535);
  EXPECT_EQ(r.z, 32768); // the stick has no z axis
  EXPECT_TRUE(r.buttons[0]);
  EXPECT_FALSE(r.buttons[1]);
  EXPECT_FALSE(r.buttons[31]); // SDL's button 32 is beyond ours
  SDL_JoystickClose(handle);

  SDL_JoystickDetachVirtual(index);
  EXPECT_FALSE(j->poll());
  EXPECT_FALSE(j->readJoystick(r));
  // The device and then the system go before the joystick subsystem that they use is shut down.
  j.reset();
  system.reset();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

} // namespace
