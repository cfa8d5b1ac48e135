// The device layer on SDL2. An event watch sees every keyboard, mouse and focus
// event as SDL takes it in, so acquired devices collect their data whoever pumps
// SDL's queue; reads pump SDL first, since a program that polls a full-screen
// device may not pump at all. Joysticks are SDL's, opened at start-up.
#include <SDL.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/input/input_devices.h"
#include "platform/video/sdl/key_codes.h"
#include "platform/system/clock.h"

namespace platform {
namespace {

// The function-local static is built on first use, so a policy can be set or asked for at any
// time. An empty function means the plain window rule below.
std::function<bool(SDL_Window*)>& focusPolicy() {
  static std::function<bool(SDL_Window*)> policy;
  return policy;
}

// An installed policy decides alone and is handed a null window as it is. Without one, null is
// satisfied when any window of this process has the keyboard focus.
bool hasFocus(SDL_Window* window) {
  if (focusPolicy()) return focusPolicy()(window);
  if (window) return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  return SDL_GetKeyboardFocus() != nullptr;
}

class SdlInputSystem;

// One class serves all three kinds of device; kind_ decides which events it collects and which
// reads succeed. It enters itself in the system's list when built and leaves it when destroyed, so
// the system must outlive its devices.
class SdlDevice : public SystemInputDevice {
public:
  SdlDevice(SdlInputSystem& system, DeviceFormat kind, SDL_Joystick* joystick = nullptr);
  ~SdlDevice() override;

  bool setCooperation(SDL_Window* window) override {
    window_ = window;
    cooperative_ = true;
    return true;
  }
  // A format of another kind also undoes an earlier success, so acquire fails until the right one
  // is set.
  bool setFormat(DeviceFormat format) override {
    formatted_ = format == kind_;
    return formatted_;
  }
  // The capacity starts at 0, which keeps no records at all: a keyboard must be given a size
  // before its keys are collected.
  bool setBufferSize(int records) override {
    if (kind_ != DeviceFormat::Keyboard || records < 0) return false;
    capacity_ = static_cast<size_t>(records);
    return true;
  }

  bool acquire() override;
  bool unacquire() override;
  int readKeys(KeyRecord* out, int max) override;
  bool readMouse(MouseReading& out) override;
  bool poll() override;
  bool readJoystick(JoystickReading& out) override;

  // Called from the system's event watch, for every event and whether or not the device is
  // acquired.
  void onEvent(const SDL_Event& e);

private:
  void lose();

  SdlInputSystem& system_;
  DeviceFormat kind_;
  // Owned, and closed by the destructor; null for keyboard and mouse.
  SDL_Joystick* joystick_;
  SDL_Window* window_ = nullptr;
  bool cooperative_ = false;
  bool formatted_ = false;
  bool acquired_ = false;
  // keyboard
  size_t capacity_ = 0;
  std::deque<KeyRecord> records_;
  // mouse
  MouseReading motion_;
  // Set only when this device itself switched relative mode on, so that lose undoes nothing else.
  bool relativeMode_ = false;
};

class SdlInputSystem : public InputSystem {
public:
  SdlInputSystem() {
    // A failure here leaves keyboard and mouse working: the joystick list is then empty and
    // createJoystick returns null.
    joysticksReady_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    SDL_AddEventWatch(&SdlInputSystem::watch, this);
  }
  ~SdlInputSystem() override {
    // The watch goes first, so that no event reaches this object while it is being taken apart.
    SDL_DelEventWatch(&SdlInputSystem::watch, this);
    if (joysticksReady_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Pairs with the start in createSdlInputSystem; SDL counts starts and stops of a subsystem.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    if (cursorCount_ < 0) SDL_ShowCursor(SDL_ENABLE);
  }

  std::unique_ptr<SystemInputDevice> createKeyboard() override {
    return std::make_unique<SdlDevice>(*this, DeviceFormat::Keyboard);
  }
  std::unique_ptr<SystemInputDevice> createMouse() override {
    return std::make_unique<SdlDevice>(*this, DeviceFormat::Mouse);
  }
  std::vector<JoystickInstance> listJoysticks() override {
    std::vector<JoystickInstance> list;
    if (!joysticksReady_) return list;
    // The id is SDL's device index, which createJoystick passes to SDL_JoystickOpen. Indexes shift
    // as sticks come and go, so an id is good only for the present set of sticks.
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
      list.push_back({i, SDL_IsGameController(i) == SDL_TRUE});
    return list;
  }
  std::unique_ptr<SystemInputDevice> createJoystick(int id) override {
    if (!joysticksReady_) return nullptr;
    SDL_Joystick* j = SDL_JoystickOpen(id);
    if (!j) return nullptr;
    return std::make_unique<SdlDevice>(*this, DeviceFormat::Joystick, j);
  }

  // SDL is called only when the count crosses between 0 and -1. From 0, two hides give -1 (pointer
  // hidden) and -2; of two shows after that, the first gives -1 and changes nothing, the second
  // gives 0 and shows the pointer.
  int showCursor(bool show) override {
    bool wasShown = cursorCount_ >= 0;
    cursorCount_ += show ? 1 : -1;
    bool shown = cursorCount_ >= 0;
    if (shown != wasShown) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    return cursorCount_;
  }
  uint32_t milliseconds() override { return platform::milliseconds(); }

  void add(SdlDevice* d) { devices_.push_back(d); }
  void remove(SdlDevice* d) { devices_.erase(std::remove(devices_.begin(), devices_.end(), d), devices_.end()); }

private:
  // onEvent never adds or removes a device, so the list holds still during the loop. SDL ignores
  // what an event watch returns.
  static int SDLCALL watch(void* self, SDL_Event* e) {
    for (SdlDevice* d : static_cast<SdlInputSystem*>(self)->devices_) d->onEvent(*e);
    return 0;
  }

  bool joysticksReady_ = false;
  int cursorCount_ = 0;
  std::vector<SdlDevice*> devices_;
};

SdlDevice::SdlDevice(SdlInputSystem& system, DeviceFormat kind, SDL_Joystick* joystick)
    : system_(system), kind_(kind), joystick_(joystick) {
  system_.add(this);
}

// Giving up the acquisition first switches relative mode off if this device had it on.
SdlDevice::~SdlDevice() {
  unacquire();
  system_.remove(this);
  if (joystick_) SDL_JoystickClose(joystick_);
}

// Needs setCooperation and setFormat first. Acquiring again while acquired succeeds and keeps the
// collected data; a new acquisition starts with none, so nothing from before it is read.
bool SdlDevice::acquire() {
  if (!cooperative_ || !formatted_) return false;
  if (acquired_) return true;
  if (!hasFocus(window_)) return false;
  acquired_ = true;
  records_.clear();
  motion_ = MouseReading{};
  if (kind_ == DeviceFormat::Mouse) {
    // Buttons already down send no new event, so their state is fetched here; otherwise they would
    // read as up.
    uint32_t held = SDL_GetMouseState(nullptr, nullptr);
    motion_.buttons[0] = held & SDL_BUTTON_LMASK;
    motion_.buttons[1] = held & SDL_BUTTON_RMASK;
    motion_.buttons[2] = held & SDL_BUTTON_MMASK;
    // Exclusive use: unbounded relative motion, where the system allows it.
    relativeMode_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
  }
  return true;
}

bool SdlDevice::unacquire() {
  lose();
  return true;
}

// The shared end of an acquisition, whether asked for, caused by a lost focus or by a detached
// joystick. It may run when nothing is acquired. The mouse data stays, but reads refuse it and
// acquire resets it.
void SdlDevice::lose() {
  if (relativeMode_) SDL_SetRelativeMouseMode(SDL_FALSE);
  relativeMode_ = false;
  acquired_ = false;
  records_.clear();
}

void SdlDevice::onEvent(const SDL_Event& e) {
  if (!acquired_) return;
  switch (e.type) {
  case SDL_WINDOWEVENT:
    // A foreground device is lost with the focus.
    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) lose();
    break;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    // Auto-repeat is dropped, so a held key gives one down record.
    if (kind_ != DeviceFormat::Keyboard || e.key.repeat) break;
    // Code 0 stands for a key without a code of ours; it is not recorded.
    if (int code = keyCodeFromScancode(e.key.keysym.scancode)) {
      // A full buffer keeps its oldest records and drops the new one. With room for 2, pressing
      // and releasing one key and then pressing another loses the second press.
      if (records_.size() < capacity_) records_.push_back({code, e.type == SDL_KEYDOWN});
    }
    break;
  case SDL_MOUSEMOTION:
    if (kind_ != DeviceFormat::Mouse) break;
    // Motion adds up until readMouse takes it: steps of 3 and -1 read as 2.
    motion_.dx += e.motion.xrel;
    motion_.dy += e.motion.yrel;
    break;
  case SDL_MOUSEWHEEL:
    if (kind_ != DeviceFormat::Mouse) break;
    // A flipped wheel reports the opposite sign, so it is turned back: y = -1 when flipped gives
    // 120.
    motion_.dz += (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    if (kind_ != DeviceFormat::Mouse) break;
    // SDL numbers the middle button 2 and the right 3; ours are left, right, middle.
    int slot = e.button.button == SDL_BUTTON_LEFT    ? 0
               : e.button.button == SDL_BUTTON_RIGHT ? 1
               : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                      : -1;
    if (slot >= 0) motion_.buttons[slot] = e.type == SDL_MOUSEBUTTONDOWN;
    break;
  }
  default:
    break;
  }
}

// Pumping comes before the acquired test because it may bring the focus loss that ends the
// acquisition. The result 0 means no keys are waiting, -1 that the device must be acquired.
int SdlDevice::readKeys(KeyRecord* out, int max) {
  if (kind_ != DeviceFormat::Keyboard) return -1;
  SDL_PumpEvents();
  if (!acquired_) return -1;
  int n = 0;
  while (n < max && !records_.empty()) {
    out[n++] = records_.front();
    records_.pop_front();
  }
  return n;
}

bool SdlDevice::readMouse(MouseReading& out) {
  if (kind_ != DeviceFormat::Mouse) return false;
  SDL_PumpEvents();
  if (!acquired_) return false;
  out = motion_;
  // Only the motion starts again from zero; the buttons are a lasting state that the next events
  // change.
  motion_.dx = motion_.dy = motion_.dz = 0;
  return true;
}

bool SdlDevice::poll() {
  if (kind_ != DeviceFormat::Joystick || !acquired_) return false;
  if (!SDL_JoystickGetAttached(joystick_)) {
    lose();
    return false;
  }
  SDL_JoystickUpdate();
  return true;
}

// Reads the state SDL last took in; poll refreshes it and notices a detached stick.
bool SdlDevice::readJoystick(JoystickReading& out) {
  if (kind_ != DeviceFormat::Joystick || !acquired_) return false;
  // Axes the stick lacks read as centred.
  int axes = SDL_JoystickNumAxes(joystick_);
  int* values[] = {&out.x, &out.y, &out.z};
  // SDL's axes run from -32768 to 32767; adding 32768 gives 0 to 65535, with rest at 32768.
  for (int i = 0; i < 3; ++i)
    *values[i] = i < axes ? SDL_JoystickGetAxis(joystick_, i) + 32768 : 32768;
  // Buttons past the 32nd are left out, and those the stick lacks read as up.
  int buttons = std::min(SDL_JoystickNumButtons(joystick_), kJoystickButtons);
  for (int i = 0; i < kJoystickButtons; ++i)
    out.buttons[i] = i < buttons && SDL_JoystickGetButton(joystick_, i);
  return true;
}

} // namespace

std::unique_ptr<InputSystem> createSdlInputSystem() {
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return nullptr;
  return std::make_unique<SdlInputSystem>();
}

// Asked only when a device is acquired; a new policy does not end an acquisition already made.
void setInputFocusPolicy(std::function<bool(SDL_Window*)> policy) {
  focusPolicy() = std::move(policy);
}

} // namespace platform
