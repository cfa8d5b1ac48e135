// The scripted device system of the tests.
#include "tests/support/fakes/input_devices_fake.h"

namespace platform {
namespace {

// Plays the system side of keyboard, mouse and joysticks from a FakeInputState the test also
// holds. The system opens devices over the records in that state; each device reads its script
// from its record and writes back what was done to it. Reads work only between a successful
// acquire and the next unacquire, and the fail switches are consulted at each call, so a test can
// flip them midway.
class FakeSystemDevice : public SystemInputDevice {
public:
  FakeSystemDevice(std::shared_ptr<FakeInputState> state, FakeDevice& device, DeviceFormat kind)
      : state_(std::move(state)), d_(device), kind_(kind) {
    d_.open = true;
  }
  ~FakeSystemDevice() override {
    d_.open = false;
    d_.acquired = false;
  }

  bool setCooperation(SDL_Window*) override { return !d_.failCooperation; }
  // A device accepts just the format of its own kind, so a mouse asked for the keyboard format
  // refuses.
  bool setFormat(DeviceFormat format) override { return !d_.failFormat && format == kind_; }
  bool setBufferSize(int records) override {
    if (d_.failBufferSize) return false;
    d_.bufferSize = records;
    return true;
  }
  bool acquire() override {
    ++d_.acquireCalls;
    // A failing acquire leaves the flag as it was: a device already held stays held and still
    // reports true.
    if (!d_.failAcquire) d_.acquired = true;
    return d_.acquired;
  }
  bool unacquire() override {
    ++d_.unacquireCalls;
    d_.acquired = false;
    return true;
  }
  int readKeys(KeyRecord* out, int max) override {
    // -1 means the read failed, 0 that no records are waiting. With five records and max 3,
    // successive reads return 3, 2 and 0.
    if (!readable()) return -1;
    int n = 0;
    while (n < max && !d_.keys.empty()) {
      out[n++] = d_.keys.front();
      d_.keys.pop_front();
    }
    return n;
  }
  bool readMouse(MouseReading& out) override {
    if (!readable()) return false;
    out = d_.mouse;
    d_.mouse.dx = d_.mouse.dy = d_.mouse.dz = 0;
    return true;
  }
  bool poll() override {
    ++d_.pollCalls;
    return d_.acquired && !d_.failPoll;
  }
  bool readJoystick(JoystickReading& out) override {
    if (!readable()) return false;
    out = d_.joystick;
    return true;
  }

private:
  bool readable() {
    // Counted before the check, so refused reads show up in readCalls too.
    ++d_.readCalls;
    return d_.acquired && !d_.failRead;
  }

  std::shared_ptr<FakeInputState> state_; // keeps the device's record alive
  FakeDevice& d_;
  DeviceFormat kind_;
};

class FakeInputSystem : public InputSystem {
public:
  explicit FakeInputSystem(std::shared_ptr<FakeInputState> state) : state_(std::move(state)) {}

  std::unique_ptr<SystemInputDevice> createKeyboard() override {
    return open(state_->keyboard, DeviceFormat::Keyboard);
  }
  std::unique_ptr<SystemInputDevice> createMouse() override {
    return open(state_->mouse, DeviceFormat::Mouse);
  }
  std::vector<JoystickInstance> listJoysticks() override {
    std::vector<JoystickInstance> list;
    for (size_t i = 0; i < state_->joysticks.size(); ++i)
      list.push_back({static_cast<int>(i), state_->joysticks[i].gamepad});
    return list;
  }
  std::unique_ptr<SystemInputDevice> createJoystick(int id) override {
    // The id is the index that listJoysticks handed out.
    if (id < 0 || id >= static_cast<int>(state_->joysticks.size())) return nullptr;
    return open(state_->joysticks[id], DeviceFormat::Joystick);
  }
  // Returns the count after the change: from 0, showing gives 1, and hiding twice after that gives
  // -1.
  int showCursor(bool show) override { return state_->cursorCount += show ? 1 : -1; }
  uint32_t milliseconds() override { return state_->clock; }

private:
  std::unique_ptr<SystemInputDevice> open(FakeDevice& d, DeviceFormat kind) {
    // Checked before the device is built, so a failed creation leaves the record's open flag
    // untouched.
    if (d.failCreate) return nullptr;
    return std::make_unique<FakeSystemDevice>(state_, d, kind);
  }

  std::shared_ptr<FakeInputState> state_;
};

} // namespace

std::unique_ptr<InputSystem> createFakeInputSystem(std::shared_ptr<FakeInputState> state) {
  return std::make_unique<FakeInputSystem>(std::move(state));
}

void installFakeInputSystem(std::shared_ptr<FakeInputState> state) {
  // The factory keeps its own share of the state and reads failStart at each start, so a test can
  // let one start fail and the next succeed over the same records.
  setInputSystemFactory([state]() -> std::unique_ptr<InputSystem> {
    if (state->failStart) return nullptr;
    return createFakeInputSystem(state);
  });
}

} // namespace platform
