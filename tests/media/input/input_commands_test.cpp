// The input command module over the fake device system: registration, create
// and destroy, and the commands' own arithmetic (wheel notches, speeds,
// directions, characters, waits).
#include "media/input/joystick.h"
#include "media/input/keyboard.h"
#include "tests/media/input/input_test_support.h"

namespace {

using input_test::command;
using input_test::PlatformFixture;

using IntFn = int();
using IntOfIntFn = int(int);
using IntOfTwoFn = int(int, int);
using FloatOfIntFn = float(int);
using VoidFn = void();
using VoidOfTwoFn = void(int, int);

// The signatures are also the keys by which the tests below fetch their commands, so a changed
// name, parameter or default breaks those lookups too.
TEST(InputCommands, RegisteredInOrder) {
  const std::vector<std::string> expected = {
      "%KeyDown%key", "%KeyHit%key", "%GetKey", "%WaitKey", "FlushKeys", "%MouseDown%button",
      "%MouseHit%button", "%GetMouse", "%WaitMouse", "%MouseWait", "%MouseX", "%MouseY", "%MouseZ",
      "%MouseXSpeed", "%MouseYSpeed", "%MouseZSpeed", "FlushMouse", "MoveMouse%x%y",
      "%JoyType%port=0", "%JoyDown%button%port=0", "%JoyHit%button%port=0", "%GetJoy%port=0",
      "%WaitJoy%port=0", "%JoyWait%port=0", "#JoyX%port=0", "#JoyY%port=0", "#JoyZ%port=0",
      "%JoyXDir%port=0", "%JoyYDir%port=0", "%JoyZDir%port=0", "FlushJoy"};
  EXPECT_EQ(input_test::inputCommands().signatures(), expected);
  // Both names must lead to the same function, not merely to two that behave alike.
  EXPECT_EQ(command<IntFn>("%WaitMouse"), command<IntFn>("%MouseWait"));
  EXPECT_EQ(command<IntOfIntFn>("%WaitJoy%port=0"), command<IntOfIntFn>("%JoyWait%port=0"));
}

// Installs the fake devices before each test but leaves input_create() to the test, so that the
// fake can first be given joysticks or failures.
class InputModuleTest : public PlatformFixture {
protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    platform::installFakeInputSystem(fake);
  }
  void TearDown() override {
    // The driver is closed while the platform fixture is still up. This also runs after tests in
    // which input_create() failed and there is no driver.
    input_destroy();
    PlatformFixture::TearDown();
  }
  // Valid only after input_create() has succeeded; before that, runtime->input is null.
  InputDriver& input() { return *runtime->input; }
};

TEST_F(InputModuleTest, CreateFailsWithoutKeyboardOrMouseAndClosesTheDriver) {
  for (bool keyboardFails : {true, false}) {
    SCOPED_TRACE(keyboardFails);
    // A new state each round keeps the failure set in the first round from carrying over, so
    // exactly one device fails at a time.
    fake = std::make_shared<platform::FakeInputState>();
    (keyboardFails ? fake->keyboard : fake->mouse).failCreate = true;
    platform::installFakeInputSystem(fake);
    EXPECT_FALSE(input_create());
    EXPECT_EQ(runtime->input, nullptr);
  }
  fake = std::make_shared<platform::FakeInputState>();
  // Here the input system itself cannot start, so creation fails before any question of a single
  // device.
  fake->failStart = true;
  platform::installFakeInputSystem(fake);
  EXPECT_FALSE(input_create());
}

TEST_F(InputModuleTest, CreateTakesTheJoysticksAndDestroyClosesTheDriver) {
  // Joysticks have to be in the fake before input_create(), which takes those it finds there.
  fake->joysticks.resize(2);
  fake->joysticks[1].gamepad = true;
  ASSERT_TRUE(input_create());
  ASSERT_NE(runtime->input, nullptr);
  auto JoyType = command<IntOfIntFn>("%JoyType%port=0");
  // A plain joystick reports 2, a gamepad 1, and a port with nothing on it 0.
  EXPECT_EQ(JoyType(0), 2);
  EXPECT_EQ(JoyType(1), 1);
  EXPECT_EQ(JoyType(2), 0);
  EXPECT_TRUE(input_destroy());
  EXPECT_EQ(runtime->input, nullptr);
  EXPECT_FALSE(fake->keyboard.open);
  EXPECT_FALSE(fake->joysticks[0].open);
}

TEST_F(InputModuleTest, GetKeyTurnsPressesIntoCharacters) {
  ASSERT_TRUE(input_create());
  auto GetKey = command<IntFn>("%GetKey");
  auto KeyHit = command<IntOfIntFn>("%KeyHit%key");
  auto KeyDown = command<IntOfIntFn>("%KeyDown%key");
  // Key 203 has a character code although it is no letter. Asking KeyDown first does not use up
  // the press, so GetKey still finds it.
  input().wmKeyDown(203);
  EXPECT_EQ(KeyDown(203), 1);
  EXPECT_EQ(GetKey(), 31);
  input().wmKeyDown(42); // Shift alone: consumed, no character
  EXPECT_EQ(GetKey(), 0);
  // Key 42 has not been released, so it still shifts this one, giving 'A' even though its own
  // press has been consumed.
  input().wmKeyDown(30);
  EXPECT_EQ(GetKey(), 'A');
  EXPECT_EQ(GetKey(), 0);
  // Hits are counted apart from the presses GetKey takes: this one is still there after GetKey
  // consumed it, and reading it resets the count to 0.
  EXPECT_EQ(KeyHit(42), 1);
  EXPECT_EQ(KeyHit(42), 0);
  EXPECT_EQ(KeyHit(300), 0);
  EXPECT_EQ(KeyDown(-5), 0);
  // Flushing clears hits that were never read, such as that of key 30, but a key that is held
  // stays down.
  command<VoidFn>("FlushKeys")();
  EXPECT_EQ(KeyDown(42), 1);
  EXPECT_EQ(KeyHit(30), 0);
}

TEST_F(InputModuleTest, WaitKeySkipsKeysWithoutACharacter) {
  ASSERT_TRUE(input_create());
  input().wmKeyDown(59); // F1
  input().wmKeyDown(42); // Shift
  input().wmKeyDown(16); // Q, with Shift held
  // All three presses are already waiting, so the command returns without needing new input; it
  // passes over the first two because they give no character.
  EXPECT_EQ(command<IntFn>("%WaitKey")(), 'Q');
}

TEST_F(InputModuleTest, WaitCommandsStopTheProgramWhenThePumpSaysSo) {
  fake->joysticks.resize(1);
  ASSERT_TRUE(input_create());
  // With nothing pressed, each wait has to pump for input, finds the program stopped and leaves by
  // throwing. The exception's null message sets it apart from an error with a text.
  programRunning = false;
  for (const char* wait : {"%WaitKey", "%WaitMouse"}) {
    SCOPED_TRACE(wait);
    try {
      command<IntFn>(wait)();
      ADD_FAILURE() << "returned";
    } catch (const tvEx& e) {
      EXPECT_EQ(e.message, nullptr);
    }
  }
  EXPECT_THROW(command<IntOfIntFn>("%WaitJoy%port=0")(0), tvEx);
  // The port is checked before any waiting. Otherwise this call would throw like the one above, as
  // the program is still marked as stopped.
  EXPECT_EQ(command<IntOfIntFn>("%WaitJoy%port=0")(5), 0); // no such port: at once
}

TEST_F(InputModuleTest, MouseWheelSpeedsAndMoveMouse) {
  ASSERT_TRUE(input_create());
  auto MouseZ = command<IntFn>("%MouseZ");
  auto MouseXSpeed = command<IntFn>("%MouseXSpeed");
  auto MouseYSpeed = command<IntFn>("%MouseYSpeed");
  auto MouseZSpeed = command<IntFn>("%MouseZSpeed");
  // A notch is 120 units and parts of one add up: 60 reads as 0, a further 60 makes 1, and -360
  // brings the total to -240, or -2. The speed is the change since it was last asked for, so a
  // second call gives 0.
  input().wmMouseWheel(60);
  EXPECT_EQ(MouseZ(), 0);
  input().wmMouseWheel(60);
  EXPECT_EQ(MouseZ(), 1);
  input().wmMouseWheel(-360);
  EXPECT_EQ(MouseZ(), -2);
  EXPECT_EQ(MouseZSpeed(), -2);
  EXPECT_EQ(MouseZSpeed(), 0);

  input().wmMouseMove(30, 40); // the first speed is the whole position
  EXPECT_EQ(MouseXSpeed(), 30);
  EXPECT_EQ(MouseXSpeed(), 0);
  // Each axis keeps its own last reading. X was read at 30, so it gives 25 - 30 = -5; Y has not
  // been asked before, so it gives the whole 50.
  input().wmMouseMove(25, 50);
  EXPECT_EQ(MouseXSpeed(), -5);
  EXPECT_EQ(MouseYSpeed(), 50);

  // Moving the pointer by command also resets the speed references; without that, X would report
  // 100 - 25 = 75.
  command<VoidOfTwoFn>("MoveMouse%x%y")(100, 80);
  EXPECT_EQ(command<IntFn>("%MouseX")(), 100);
  EXPECT_EQ(command<IntFn>("%MouseY")(), 80);
  EXPECT_EQ(MouseXSpeed(), 0);
  EXPECT_EQ(MouseYSpeed(), 0);
}

TEST_F(InputModuleTest, MouseButtons) {
  ASSERT_TRUE(input_create());
  input().wmMouseDown(2);
  input().wmMouseDown(1);
  input().wmMouseUp(1);
  EXPECT_EQ(command<IntOfIntFn>("%MouseDown%button")(2), 1);
  EXPECT_EQ(command<IntOfIntFn>("%MouseDown%button")(1), 0);
  EXPECT_EQ(command<IntOfIntFn>("%MouseHit%button")(1), 1);
  // Presses come out in the order they were made, button 2 and then 1, and MouseHit(1) above did
  // not remove its press from that queue.
  EXPECT_EQ(command<IntFn>("%GetMouse")(), 2);
  EXPECT_EQ(command<IntFn>("%WaitMouse")(), 1);
  command<VoidFn>("FlushMouse")();
  EXPECT_EQ(command<IntFn>("%GetMouse")(), 0);
  EXPECT_EQ(command<IntOfIntFn>("%MouseDown%button")(2), 1);
}

TEST_F(InputModuleTest, JoystickAxesDirectionsAndButtons) {
  fake->joysticks.resize(1);
  ASSERT_TRUE(input_create());
  // The reference points into the joystick vector, so the vector must not be resized while it is
  // in use.
  platform::FakeDevice& j = fake->joysticks[0];
  struct Case {
    int raw;
    int direction;
  };
  // 42598 reads about 0.30001, 43909 about 0.34001, 21840 about -0.3335.
  const Case cases[] = {{0, -1}, {21840, -1}, {32768, 0}, {42598, 0}, {43909, 1}, {65535, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    j.joystick.x = j.joystick.y = j.joystick.z = c.raw;
    fake->clock += 3;
    // Maps 0 to -1 and 65535 to about 1. The results are compared for exact equality, so the
    // constant and the order of operations matter here.
    float v = static_cast<float>(c.raw) * 3.0518044e-5f - 1.0f;
    EXPECT_EQ(command<FloatOfIntFn>("#JoyX%port=0")(0), v);
    EXPECT_EQ(command<FloatOfIntFn>("#JoyY%port=0")(0), v);
    EXPECT_EQ(command<FloatOfIntFn>("#JoyZ%port=0")(0), v);
    EXPECT_EQ(command<IntOfIntFn>("%JoyXDir%port=0")(0), c.direction);
    EXPECT_EQ(command<IntOfIntFn>("%JoyYDir%port=0")(0), c.direction);
    EXPECT_EQ(command<IntOfIntFn>("%JoyZDir%port=0")(0), c.direction);
  }
  // With one joystick, -1 and 1 are the ports just outside the range. Every command must answer
  // zero for them.
  for (int port : {-1, 1, 5}) {
    EXPECT_EQ(command<FloatOfIntFn>("#JoyX%port=0")(port), 0.0f);
    EXPECT_EQ(command<IntOfIntFn>("%JoyXDir%port=0")(port), 0);
    EXPECT_EQ(command<IntOfTwoFn>("%JoyDown%button%port=0")(1, port), 0);
    EXPECT_EQ(command<IntOfTwoFn>("%JoyHit%button%port=0")(1, port), 0);
    EXPECT_EQ(command<IntOfIntFn>("%GetJoy%port=0")(port), 0);
  }

  // Commands number buttons from 1, the device state from 0, so index 3 is button 4.
  j.joystick.buttons[3] = true;
  fake->clock += 3;
  EXPECT_EQ(command<IntOfTwoFn>("%JoyDown%button%port=0")(4, 0), 1);
  EXPECT_EQ(command<IntOfTwoFn>("%JoyHit%button%port=0")(4, 0), 1);
  EXPECT_EQ(command<IntOfTwoFn>("%JoyHit%button%port=0")(4, 0), 0);
  // JoyHit has already cleared its count, but the press is still queued, so the wait ends at once
  // with button 4.
  EXPECT_EQ(command<IntOfIntFn>("%WaitJoy%port=0")(0), 4);
  j.joystick.buttons[4] = true;
  fake->clock += 3;
  // No command has read the new press yet when the flush runs, and still GetJoy must not report it
  // afterwards. The button itself remains down.
  command<VoidFn>("FlushJoy")();
  EXPECT_EQ(command<IntOfIntFn>("%GetJoy%port=0")(0), 0);
  EXPECT_EQ(command<IntOfTwoFn>("%JoyDown%button%port=0")(5, 0), 1);
}

} // namespace
