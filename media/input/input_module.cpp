// Keyboard, mouse and joystick commands, over the input driver the platform
// runtime opens for this module.
#include <vector>

#include "runtime/lang/float_truncation.h"
#include "media/input/input_driver.h"
#include "media/input/joystick.h"
#include "media/input/keyboard.h"
#include "media/input/mouse.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"

namespace {

// Answers the program's input commands by asking the keyboard, mouse and joystick objects of a
// single driver. input_create opens that driver and fills these pointers, and input_destroy clears
// them again. The driver owns the objects, so nothing here deletes them. Keyboard and mouse
// commands use their pointers without a check and so need a successful input_create first, while
// most joystick commands look their port up through joystickAt. The last mouse positions are
// shared by the speed commands and MoveMouse.
InputDriver* driver = nullptr;
Keyboard* keyboard = nullptr;
Mouse* mouse = nullptr;
std::vector<Joystick*> joysticks;
int lastMouseX = 0, lastMouseY = 0, lastMouseZ = 0;

// 1/120: wheel units per notch.
constexpr float kWheelNotch = 0.0083333338f;
constexpr float kJoyDirThreshold = 0.33333334f;

PlatformRuntime& platformRuntime() { return *activePlatformRuntime; }


// Null for a port outside the list, which the joystick commands turn into 0; with no joysticks
// attached that covers port 0 too.
Joystick* joystickAt(int port) {
  if (port < 0 || port >= static_cast<int>(joysticks.size())) return nullptr;
  return joysticks[port];
}

// The factor lies a hair above 1/120, so whole notches do not fall short before the cut: an axis
// of 240 gives 2.
int wheelNotches() { return truncateToInt(mouse->getAxisState(2) * kWheelNotch); }

// The middle third of the travel counts as centred, limits included: 0.5 gives 1, -0.2 gives 0,
// -0.5 gives -1.
int axisDirection(float v) {
  if (!(v >= -kJoyDirThreshold)) return -1; // below, or not a number
  return v > kJoyDirThreshold ? 1 : 0;
}

// ---- Keyboard ----------------------------------------------------------------

int KeyDown(int key) { return keyboard->keyDown(key) ? 1 : 0; }
int KeyHit(int key) { return keyboard->keyHit(key); }
// The character depends on the modifiers held at this call, not on those held when the key went
// down.
int GetKey() { return driver->toAscii(keyboard->getKey()); }

// A key without a character does not end the wait; the loop goes on until toAscii gives something
// other than 0.
int WaitKey() {
  for (;;) {
    pumpOrStop();
    if (int key = keyboard->getKey()) {
      if (int c = driver->toAscii(key)) return c;
    }
    // Resting between polls keeps the wait from using a whole processor, at the price of noticing
    // a key up to about 20 ms late.
    platformRuntime().delay(20);
  }
}

void FlushKeys() { keyboard->flush(); }

// ---- Mouse -------------------------------------------------------------------

int MouseDown(int button) { return mouse->keyDown(button) ? 1 : 0; }
int MouseHit(int button) { return mouse->keyHit(button); }
int GetMouse() { return mouse->getKey(); }

int WaitMouse() {
  for (;;) {
    pumpOrStop();
    if (int button = mouse->getKey()) return button;
    platformRuntime().delay(20);
  }
}

int MouseX() { return truncateToInt(mouse->getAxisState(0)); }
int MouseY() { return truncateToInt(mouse->getAxisState(1)); }
int MouseZ() { return wheelNotches(); }

// Movement since the previous call. Adding d brings the stored position up to the reading: from
// 100 to 130 gives 30, and a second call without movement gives 0.
int MouseXSpeed() {
  int d = MouseX() - lastMouseX;
  lastMouseX += d;
  return d;
}

int MouseYSpeed() {
  int d = MouseY() - lastMouseY;
  lastMouseY += d;
  return d;
}

int MouseZSpeed() {
  // The difference is taken between whole-notch totals, so part of a notch is kept for a later
  // call instead of being lost.
  int d = wheelNotches() - lastMouseZ;
  lastMouseZ += d;
  return d;
}

void FlushMouse() { mouse->flush(); }

// Storing the target as the last position keeps the jump itself out of the next MouseXSpeed and
// MouseYSpeed.
void MoveMouse(int x, int y) {
  lastMouseX = x;
  lastMouseY = y;
  driver->moveMouse(x, y);
}

// ---- Joysticks ---------------------------------------------------------------

int JoyType(int port) { return driver->getJoystickType(port); }

int JoyDown(int button, int port) {
  Joystick* j = joystickAt(port);
  return j && j->keyDown(button) ? 1 : 0;
}

int JoyHit(int button, int port) {
  Joystick* j = joystickAt(port);
  return j ? j->keyHit(button) : 0;
}

int GetJoy(int port) {
  Joystick* j = joystickAt(port);
  return j ? j->getKey() : 0;
}

int WaitJoy(int port) {
  Joystick* j = joystickAt(port);
  // Without a joystick no button could ever arrive, so the wait ends at once with 0.
  if (!j) return 0;
  for (;;) {
    pumpOrStop();
    if (int button = j->getKey()) return button;
    platformRuntime().delay(20);
  }
}

float joyAxis(int port, int axis) {
  Joystick* j = joystickAt(port);
  return j ? j->getAxisState(axis) : 0.0f;
}

float JoyX(int port) { return joyAxis(port, 0); }
float JoyY(int port) { return joyAxis(port, 1); }
float JoyZ(int port) { return joyAxis(port, 2); }

// A missing joystick gives 0, the same as a centred stick.
int joyDirection(int port, int axis) {
  Joystick* j = joystickAt(port);
  return j ? axisDirection(j->getAxisState(axis)) : 0;
}

int JoyXDir(int port) { return joyDirection(port, 0); }
int JoyYDir(int port) { return joyDirection(port, 1); }
int JoyZDir(int port) { return joyDirection(port, 2); }

void FlushJoy() {
  for (Joystick* j : joysticks) j->flush();
}

} // namespace

// ---- Module ------------------------------------------------------------------

bool input_create() {
  driver = openInput(platformRuntime(), 0);
  if (!driver) return false;
  keyboard = driver->getKeyboard();
  mouse = driver->getMouse();
  // Both devices are required, as the commands do not test for null; when one failed, the driver
  // is closed again and the pointers are reset.
  if (!keyboard || !mouse) {
    closeInput(platformRuntime(), driver);
    driver = nullptr;
    keyboard = nullptr;
    mouse = nullptr;
    return false;
  }
  joysticks.clear();
  // Filled in port order, so the index in the list is the port number joystickAt expects.
  for (int port = 0; port < driver->countJoysticks(); ++port)
    joysticks.push_back(driver->getJoystick(port));
  // With the stored positions at 0, the first speed call returns the whole current position.
  lastMouseX = lastMouseY = lastMouseZ = 0;
  return true;
}

bool input_destroy() {
  // These pointers lead into the driver, so they are dropped before it is closed.
  joysticks.clear();
  closeInput(platformRuntime(), driver);
  driver = nullptr;
  keyboard = nullptr;
  mouse = nullptr;
  return true;
}

// The sign before a name matches the return type: % for int, # for float, none for void. MouseWait
// and JoyWait are second names for WaitMouse and WaitJoy.
void input_link(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%KeyDown%key", KeyDown);
  TV_REGISTER(reg, "%KeyHit%key", KeyHit);
  TV_REGISTER(reg, "%GetKey", GetKey);
  TV_REGISTER(reg, "%WaitKey", WaitKey);
  TV_REGISTER(reg, "FlushKeys", FlushKeys);
  TV_REGISTER(reg, "%MouseDown%button", MouseDown);
  TV_REGISTER(reg, "%MouseHit%button", MouseHit);
  TV_REGISTER(reg, "%GetMouse", GetMouse);
  TV_REGISTER(reg, "%WaitMouse", WaitMouse);
  TV_REGISTER(reg, "%MouseWait", WaitMouse);
  TV_REGISTER(reg, "%MouseX", MouseX);
  TV_REGISTER(reg, "%MouseY", MouseY);
  TV_REGISTER(reg, "%MouseZ", MouseZ);
  TV_REGISTER(reg, "%MouseXSpeed", MouseXSpeed);
  TV_REGISTER(reg, "%MouseYSpeed", MouseYSpeed);
  TV_REGISTER(reg, "%MouseZSpeed", MouseZSpeed);
  TV_REGISTER(reg, "FlushMouse", FlushMouse);
  TV_REGISTER(reg, "MoveMouse%x%y", MoveMouse);
  TV_REGISTER(reg, "%JoyType%port=0", JoyType);
  TV_REGISTER(reg, "%JoyDown%button%port=0", JoyDown);
  TV_REGISTER(reg, "%JoyHit%button%port=0", JoyHit);
  TV_REGISTER(reg, "%GetJoy%port=0", GetJoy);
  TV_REGISTER(reg, "%WaitJoy%port=0", WaitJoy);
  TV_REGISTER(reg, "%JoyWait%port=0", WaitJoy);
  TV_REGISTER(reg, "#JoyX%port=0", JoyX);
  TV_REGISTER(reg, "#JoyY%port=0", JoyY);
  TV_REGISTER(reg, "#JoyZ%port=0", JoyZ);
  TV_REGISTER(reg, "%JoyXDir%port=0", JoyXDir);
  TV_REGISTER(reg, "%JoyYDir%port=0", JoyYDir);
  TV_REGISTER(reg, "%JoyZDir%port=0", JoyZDir);
  TV_REGISTER(reg, "FlushJoy", FlushJoy);
}
