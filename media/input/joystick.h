// A joystick attached at start-up: axes 0 x, 1 y, 2 z in -1..+1, buttons 1..31.
// Always read from its device, polled at most once every 3 ms; it acquires
// itself on the first query and again whenever a poll fails.
#pragma once

#include <cstdint>

#include "media/input/input_device.h"

class Joystick : public LayerInputDevice {
public:
  static constexpr int kGamepad = 1;
  static constexpr int kOtherJoystick = 2;
  static constexpr uint32_t kPollInterval = 3; // milliseconds

  Joystick(InputDriver& owner, std::unique_ptr<platform::SystemInputDevice> device, int type)
      : LayerInputDevice(owner, std::move(device)), type_(type) {}

  void update() override;
  int type() const { return type_; }

private:
  int type_;
  uint32_t lastPoll_ = 0;
};
