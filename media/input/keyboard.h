// The keyboard: fed by the main window in windowed modes, read from its
// device's buffer of key records while acquired in full screen.
#pragma once

#include "media/input/input_device.h"

class Keyboard : public LayerInputDevice {
public:
  using LayerInputDevice::LayerInputDevice;
  static constexpr int kBufferSize = 32;

  void update() override;
};
