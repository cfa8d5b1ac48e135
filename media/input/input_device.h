// The uniform model every input device presents to the input commands and the
// text console: 256 key or button states with hit counters, a ring of the last
// 32 presses, and up to 32 axes. LayerInputDevice adds a device of our input
// layer and its acquisition.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/input/input_devices.h"

class InputDriver;

class InputDevice {
public:
  static constexpr int kCodes = 256;
  static constexpr int kAxes = 32;
  static constexpr int kQueueSize = 32;

  InputDevice() { reset(); }
  virtual ~InputDevice() = default;
  InputDevice(const InputDevice&) = delete;
  InputDevice& operator=(const InputDevice&) = delete;

  // Brings the states up to date before every query.
  virtual void update() {}

  void reset();
  void downEvent(int code);
  void upEvent(int code);
  void setKeyState(int code, bool down);

  // Codes outside 0..255 and axes outside 0..31 read as 0 and change nothing.
  void flush();
  bool keyDown(int code);
  int keyHit(int code);
  int getKey();
  float getAxisState(int axis);

  // Direct access for the devices that own the axes (no update).
  float axis(int index) const { return axes_[index]; }
  void setAxis(int index, float value) { axes_[index] = value; }

private:
  static bool validCode(int code) { return code >= 0 && code < kCodes; }

  float axes_[kAxes];
  int32_t hits_[kCodes];
  bool down_[kCodes];
  int32_t queue_[kQueueSize];
  int32_t putCount_;
  int32_t getCount_;
};

// An InputDevice over a device of our input layer.
class LayerInputDevice : public InputDevice {
public:
  LayerInputDevice(InputDriver& owner, std::unique_ptr<platform::SystemInputDevice> device)
      : owner_(owner), device_(std::move(device)) {}

  void acquire();
  void unacquire();
  bool acquired() const { return acquired_; }

protected:
  bool acquired_ = false;
  InputDriver& owner_;
  std::unique_ptr<platform::SystemInputDevice> device_;
};
