// The mouse: axes 0 x, 1 y, 2 wheel; buttons 1 left, 2 right, 3 middle. Fed by
// the main window in windowed modes, read from its device while acquired in
// full screen, where it moves within the display.
#pragma once

#include "media/input/input_device.h"

class Mouse : public LayerInputDevice {
public:
  using LayerInputDevice::LayerInputDevice;

  void update() override;
};
