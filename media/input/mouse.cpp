// Mouse reads: relative motion clamped to the display, the wheel and three buttons.
#include "media/input/mouse.h"

#include <algorithm>

#include "media/input/input_driver.h"
#include "runtime/core/platform_runtime.h"

// Adds the device's relative motion to the stored position while acquired; otherwise it only lets
// the runtime idle, and the window feeds the mouse.
void Mouse::update() {
  if (!acquired_) {
    owner_.platformRuntime().idle();
    return;
  }
  platform::MouseReading m;
  if (!device_->readMouse(m)) return;
  int width, height;
  if (inputDisplaySize(width, height)) {
    int x = static_cast<int>(axis(0) + static_cast<float>(m.dx));
    int y = static_cast<int>(axis(1) + static_cast<float>(m.dy));
    // A width of 640 holds x in 0..639. The inner max keeps the upper bound at 0 or more, since
    // std::clamp needs ordered bounds.
    setAxis(0, static_cast<float>(std::clamp(x, 0, std::max(width - 1, 0))));
    setAxis(1, static_cast<float>(std::clamp(y, 0, std::max(height - 1, 0))));
    setAxis(2, axis(2) + static_cast<float>(m.dz));
  }
  for (int i = 1; i <= 3; ++i) setKeyState(i, m.buttons[i - 1]);
}
