// Joystick polls: throttled, re-acquiring after a failed poll, axes scaled to -1..+1.
#include "media/input/joystick.h"

#include "media/input/input_driver.h"
#include "runtime/core/platform_runtime.h"

namespace {

// 65537 / 2^31: maps 0..65535 onto 0..2 before the shift to -1..+1.
constexpr float kAxisScale = 3.0518044e-5f;

float joystickAxis(int raw) { return static_cast<float>(raw) * kAxisScale - 1.0f; }

} // namespace

void Joystick::update() {
  platform::InputSystem& system = owner_.system();
  if (system.milliseconds() - lastPoll_ < kPollInterval) return;
  if (!device_->poll()) {
    acquired_ = false;
    owner_.platformRuntime().idle();
    acquire();
    if (!acquired_) return;
  }
  lastPoll_ = system.milliseconds();
  platform::JoystickReading j;
  if (!device_->readJoystick(j)) return;
  setAxis(0, joystickAxis(j.x));
  setAxis(1, joystickAxis(j.y));
  setAxis(2, joystickAxis(j.z));
  for (int i = 1; i <= 31; ++i) setKeyState(i, j.buttons[i - 1]);
}
