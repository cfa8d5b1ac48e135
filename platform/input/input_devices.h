// Our device layer for keyboard, mouse and joysticks: the interface the input
// objects call, with a real back end on SDL2 (input_devices_sdl.cpp) and a fake
// one the tests drive (input_devices_fake.h). Devices are opened, given a
// cooperation window and a data format, then acquired (exclusive, foreground)
// and read: the keyboard as a buffer of key records, the mouse as relative
// motion and buttons, joysticks by polling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct SDL_Window;

namespace platform {

enum class DeviceFormat { Keyboard, Mouse, Joystick };

// One buffered keyboard record: a key code (1..255) went down or up.
struct KeyRecord {
  int code = 0;
  bool down = false;
};

// The mouse since the last read: relative motion, wheel (120 per notch) and the
// buttons held now (0 left, 1 right, 2 middle).
struct MouseReading {
  int dx = 0;
  int dy = 0;
  int dz = 0;
  bool buttons[3] = {};
};

constexpr int kJoystickButtons = 32;

// A joystick's state: axes x, y, z in 0..65535 (centre 32768), buttons held now.
struct JoystickReading {
  int x = 32768;
  int y = 32768;
  int z = 32768;
  bool buttons[kJoystickButtons] = {};
};

struct JoystickInstance {
  int id = 0;
  bool gamepad = false; // a device the system knows as a game pad
};

// An opened device. Every step may fail; reads fail while not acquired.
class SystemInputDevice {
public:
  virtual ~SystemInputDevice() = default;

  // Exclusive, foreground use with this window (null: the process's window).
  virtual bool setCooperation(SDL_Window* window) = 0;
  virtual bool setFormat(DeviceFormat format) = 0;
  // Keyboard only: how many records the device keeps between reads.
  virtual bool setBufferSize(int records) = 0;

  // Succeeds only while the cooperation window has the focus (see
  // setInputFocusPolicy); losing the focus drops the acquisition.
  virtual bool acquire() = 0;
  virtual bool unacquire() = 0;

  // Takes at most max buffered records; -1 on failure.
  virtual int readKeys(KeyRecord* out, int max) = 0;
  virtual bool readMouse(MouseReading& out) = 0;
  virtual bool poll() = 0; // fails when not acquired or when the joystick was detached
  virtual bool readJoystick(JoystickReading& out) = 0;
};

// The device system: opens devices, lists joysticks, and serves the pointer
// display count and the millisecond clock devices are timed by.
class InputSystem {
public:
  virtual ~InputSystem() = default;

  virtual std::unique_ptr<SystemInputDevice> createKeyboard() = 0;
  virtual std::unique_ptr<SystemInputDevice> createMouse() = 0;
  // Joysticks attached now, in the system's order.
  virtual std::vector<JoystickInstance> listJoysticks() = 0;
  virtual std::unique_ptr<SystemInputDevice> createJoystick(int id) = 0;

  // Raises (show) or lowers the pointer display count and returns the new
  // count; the pointer shows while the count is at least 0.
  virtual int showCursor(bool show) = 0;
  virtual uint32_t milliseconds() = 0;
};

// Starts the device system: the installed factory's, or SDL's. Null on failure.
std::unique_ptr<InputSystem> createInputSystem();

// The real back end: SDL's keyboard, mouse and joysticks. Null when SDL's event
// subsystem cannot start; joysticks are optional.
std::unique_ptr<InputSystem> createSdlInputSystem();

// Replaces the device system createInputSystem makes (tests); an empty
// function restores SDL's.
void setInputSystemFactory(std::function<std::unique_ptr<InputSystem>()> factory);

// The foreground rule of the SDL back end: whether a device may be acquired
// now. Windows under a headless video driver never have the focus, so tests may
// replace it; an empty function restores the rule (the window has the focus).
void setInputFocusPolicy(std::function<bool(SDL_Window*)> policy);

} // namespace platform
