// A device system the tests drive: scripted key records, mouse motion and
// joystick states, a settable clock and pointer count, and a switch for every
// step that can fail. The state is shared, so a test keeps its handle after the
// input driver took the system.
#pragma once

#include <deque>
#include <memory>

#include "platform/input/input_devices.h"

namespace platform {

struct FakeDevice {
  // Steps that fail.
  bool failCreate = false;
  bool failCooperation = false;
  bool failFormat = false;
  bool failBufferSize = false;
  bool failAcquire = false;
  bool failRead = false;
  bool failPoll = false;

  // What the device delivers: records are taken by reads, mouse motion is
  // cleared by each read, buttons and joystick axes stay as set.
  bool gamepad = false;
  std::deque<KeyRecord> keys;
  MouseReading mouse;
  JoystickReading joystick;

  // What was done to it.
  bool open = false;
  bool acquired = false;
  int bufferSize = 0;
  int acquireCalls = 0;
  int unacquireCalls = 0;
  int pollCalls = 0;
  int readCalls = 0;
};

struct FakeInputState {
  bool failStart = false;
  FakeDevice keyboard;
  FakeDevice mouse;
  std::deque<FakeDevice> joysticks; // attached at start; do not add once a system runs
  uint32_t clock = 1000;
  int cursorCount = 0;
};

// A system over the state (never fails itself; see installFakeInputSystem).
std::unique_ptr<InputSystem> createFakeInputSystem(std::shared_ptr<FakeInputState> state);

// Makes createInputSystem start a fake system over the state (null while
// failStart is set).
void installFakeInputSystem(std::shared_ptr<FakeInputState> state);

} // namespace platform
