// The input object: one keyboard, one mouse and every joystick attached at
// start-up, over our device layer (platform/input/input_devices.h). In windowed modes
// the main window's messages feed keyboard and mouse through the wm* feeders;
// in full screen they are acquired and read from their devices.
//
// Through the platform runtime:
// - openInput: `createInputDriver` starts the device layer and builds the
//   driver. When the layer cannot start it has already sent "Create
//   DirectInput failed" to debugInfo and returns null. openInput hands the
//   driver to the runtime and calls acquire() at once in full screen.
// - closeInput: unacquire() first in full screen, then destroy the driver.
// - suspend/resume and activation in full screen: unacquire() / acquire().
// - windowed modes: wmKeyDown/wmKeyUp with the key code of
//   platform::keyCodeFromScancode, wmMouseMove with clamped client coordinates,
//   wmMouseDown/wmMouseUp with 1 left, 2 right, 3 middle, wmMouseWheel with the
//   delta (120 per notch).
//
// For the graphics module: setInputDisplaySizeQuery gives the full-screen mouse
// the front canvas size it is held in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/input/input_devices.h"
#include "runtime/core/platform_runtime.h"

class PlatformRuntime;
class Keyboard;
class Mouse;
class Joystick;

class InputDriver final : public InputFeed {
public:
  InputDriver(PlatformRuntime& platform, std::unique_ptr<platform::InputSystem> system);
  ~InputDriver() override;
  InputDriver(const InputDriver&) = delete;
  InputDriver& operator=(const InputDriver&) = delete;

  // Full-screen input: hides the pointer and acquires mouse and keyboard.
  void acquire() override;
  // Back to window-fed input: releases keyboard and mouse, shows the pointer.
  void unacquire() override;

  // Feeders called by the main window's procedure in windowed modes.
  void wmKeyDown(int key) override;
  void wmKeyUp(int key) override;
  void wmMouseMove(int x, int y) override;
  void wmMouseDown(int button) override;
  void wmMouseUp(int button) override;
  void wmMouseWheel(int delta) override;

  // Sets the mouse position; outside full-screen input also moves the pointer.
  void moveMouse(int x, int y);

  Keyboard* getKeyboard() const { return keyboard_.get(); } // null when its set-up failed
  Mouse* getMouse() const { return mouse_.get(); }
  Joystick* getJoystick(int port) const; // null for a port outside the list
  int getJoystickType(int port) const;   // 0 outside the list
  int countJoysticks() const { return static_cast<int>(joysticks_.size()); }

  // The character of a key code under the shift, control and alt keys held
  // now (US layout); 0 when the key has none.
  int toAscii(int key);

  bool inputAcquired() const { return inputAcquired_; }
  PlatformRuntime& platformRuntime() const { return platform_; }
  platform::InputSystem& system() const { return *system_; }
  SDL_Window* window() const;

private:
  void showPointer();
  void hidePointer();
  std::unique_ptr<platform::SystemInputDevice> setUpDevice(
      std::unique_ptr<platform::SystemInputDevice> device, const char* name,
      platform::DeviceFormat format, int bufferSize);
  std::unique_ptr<Keyboard> createKeyboard();
  std::unique_ptr<Mouse> createMouse();
  std::unique_ptr<Joystick> createJoystick(const platform::JoystickInstance& instance);

  PlatformRuntime& platform_;
  std::unique_ptr<platform::InputSystem> system_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Mouse> mouse_;
  std::vector<std::unique_ptr<Joystick>> joysticks_;
  bool inputAcquired_ = false;
};

// Starts the device layer and builds the driver over it; null (after reporting
// "Create DirectInput failed") when the layer cannot start.
std::unique_ptr<InputDriver> createInputDriver(PlatformRuntime& platform);

// The input object of the platform runtime, one at a time: opened (and
// acquired at once in full screen) or null; closing releases it first in full
// screen, and ignores any object but the open one.
InputDriver* openInput(PlatformRuntime& platform, int flags);
void closeInput(PlatformRuntime& platform, InputDriver* input);
