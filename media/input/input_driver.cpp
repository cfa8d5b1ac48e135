// The input driver: device set-up, acquisition for full screen, the window
// feeders, the pointer display count and key-to-character mapping.
#include "media/input/input_driver.h"

#include <array>
#include <string>

#include "media/input/joystick.h"
#include "media/input/keyboard.h"
#include "media/input/mouse.h"
#include "platform/video/sdl/window.h"
#include "runtime/core/platform_runtime.h"

std::unique_ptr<InputDriver> createInputDriver(PlatformRuntime& platform) {
  std::unique_ptr<platform::InputSystem> system = platform::createInputSystem();
  if (!system) {
    platform.debugInfo("Create DirectInput failed");
    return nullptr;
  }
  return std::make_unique<InputDriver>(platform, std::move(system));
}

InputDriver* openInput(PlatformRuntime& p, int) {
  if (p.input) return nullptr;
  std::unique_ptr<InputDriver> driver = createInputDriver(p); // reports its own failure
  if (!driver) return nullptr;
  InputDriver* input = driver.get();
  p.input.hold(input, std::move(driver));
  if (windowMode == kFullScreen) input->acquire();
  return input;
}

void closeInput(PlatformRuntime& p, InputDriver* input) {
  if (!input || input != p.input.get()) return;
  if (windowMode == kFullScreen) input->unacquire();
  p.input.reset();
}

InputDriver::InputDriver(PlatformRuntime& platform, std::unique_ptr<platform::InputSystem> system)
    : platform_(platform), system_(std::move(system)) {
  keyboard_ = createKeyboard();
  mouse_ = createMouse();
  joysticks_.clear();
  for (const platform::JoystickInstance& instance : system_->listJoysticks()) {
    if (std::unique_ptr<Joystick> j = createJoystick(instance)) joysticks_.push_back(std::move(j));
  }
}

InputDriver::~InputDriver() {
  joysticks_.clear();
  mouse_.reset();
  keyboard_.reset();
  showPointer();
  system_.reset();
}

// Takes a keyboard or mouse device through its set-up steps; the first failing
// step is reported as "<device>: <step> failed" and yields no device.
std::unique_ptr<platform::SystemInputDevice> InputDriver::setUpDevice(
    std::unique_ptr<platform::SystemInputDevice> device, const char* name,
    platform::DeviceFormat format, int bufferSize) {
  const char* failed = nullptr;
  if (!device) {
    failed = "CreateDeviceEx";
  } else if (!device->setCooperation(window())) {
    failed = "SetCooperativeLevel";
  } else if (!device->setFormat(format)) {
    failed = "SetDataFormat";
  } else if (bufferSize > 0 && !device->setBufferSize(bufferSize)) {
    failed = "SetProperty";
  }
  if (!failed) return device;
  platform_.debugInfo((std::string(name) + ": " + failed + " failed").c_str());
  return nullptr;
}

std::unique_ptr<Keyboard> InputDriver::createKeyboard() {
  auto device = setUpDevice(system_->createKeyboard(), "keyboard", platform::DeviceFormat::Keyboard,
                            Keyboard::kBufferSize);
  return device ? std::make_unique<Keyboard>(*this, std::move(device)) : nullptr;
}

// The mouse is read as an immediate state, without a buffer.
std::unique_ptr<Mouse> InputDriver::createMouse() {
  auto device = setUpDevice(system_->createMouse(), "mouse", platform::DeviceFormat::Mouse, 0);
  return device ? std::make_unique<Mouse>(*this, std::move(device)) : nullptr;
}

// Joysticks that fail to set up are skipped without a message.
std::unique_ptr<Joystick> InputDriver::createJoystick(const platform::JoystickInstance& instance) {
  std::unique_ptr<platform::SystemInputDevice> device = system_->createJoystick(instance.id);
  if (!device || !device->setCooperation(window()) ||
      !device->setFormat(platform::DeviceFormat::Joystick))
    return nullptr;
  int type = instance.gamepad ? Joystick::kGamepad : Joystick::kOtherJoystick;
  return std::make_unique<Joystick>(*this, std::move(device), type);
}

SDL_Window* InputDriver::window() const {
  return platform_.window ? platform_.window->handle() : nullptr;
}

// ---- Acquisition -----------------------------------------------------------

void InputDriver::acquire() {
  hidePointer();
  if (mouse_) mouse_->acquire();
  if (keyboard_) keyboard_->acquire();
  inputAcquired_ = true;
}

void InputDriver::unacquire() {
  inputAcquired_ = false;
  if (keyboard_) keyboard_->unacquire();
  if (mouse_) mouse_->unacquire();
  showPointer();
}

// The display count ends at exactly 0 (shown) or -1 (hidden), whatever it was.
void InputDriver::showPointer() {
  int count;
  do count = system_->showCursor(true);
  while (count < 0);
  while (count > 0) count = system_->showCursor(false);
}

void InputDriver::hidePointer() {
  int count;
  do count = system_->showCursor(false);
  while (count >= 0);
  while (count < -1) count = system_->showCursor(true);
}

// ---- Window feeders --------------------------------------------------------

void InputDriver::wmKeyDown(int key) {
  if (keyboard_) keyboard_->downEvent(key);
}

void InputDriver::wmKeyUp(int key) {
  if (keyboard_) keyboard_->upEvent(key);
}

void InputDriver::wmMouseDown(int button) {
  if (mouse_) mouse_->downEvent(button);
}

void InputDriver::wmMouseUp(int button) {
  if (mouse_) mouse_->upEvent(button);
}

void InputDriver::wmMouseMove(int x, int y) {
  if (!mouse_) return;
  mouse_->setAxis(0, static_cast<float>(x));
  mouse_->setAxis(1, static_cast<float>(y));
}

void InputDriver::wmMouseWheel(int delta) {
  if (mouse_) mouse_->setAxis(2, mouse_->axis(2) + static_cast<float>(delta));
}

void InputDriver::moveMouse(int x, int y) {
  if (mouse_) {
    mouse_->setAxis(0, static_cast<float>(x));
    mouse_->setAxis(1, static_cast<float>(y));
  }
  if (!inputAcquired_) platform_.moveMouse(x, y);
}

// ---- Joysticks -------------------------------------------------------------

Joystick* InputDriver::getJoystick(int port) const {
  if (port < 0 || port >= countJoysticks()) return nullptr;
  return joysticks_[port].get();
}

int InputDriver::getJoystickType(int port) const {
  Joystick* j = getJoystick(port);
  return j ? j->type() : 0;
}

// ---- Characters ------------------------------------------------------------

namespace {

// What a scan code types on a US keyboard: plain, with Shift, with Ctrl, with
// Ctrl and Shift. Keypad keys other than - and + type nothing (they are read as
// their navigation keys); Alt alone changes nothing, Ctrl with Alt gives none.
struct KeyCharacters {
  unsigned char plain, shift, ctrl, ctrlShift;
};

constexpr int kCharacterTableSize = 0x59;

constexpr auto kCharacters = [] {
  struct Row {
    int scan;
    KeyCharacters c;
  };
  constexpr Row rows[] = {
      {0x01, {27, 27, 27, 0}},     {0x02, {'1', '!', 0, 0}},    {0x03, {'2', '@', 0, 0}},
      {0x04, {'3', '#', 0, 0}},    {0x05, {'4', '$', 0, 0}},    {0x06, {'5', '%', 0, 0}},
      {0x07, {'6', '^', 0, 30}},   {0x08, {'7', '&', 0, 0}},    {0x09, {'8', '*', 0, 0}},
      {0x0A, {'9', '(', 0, 0}},    {0x0B, {'0', ')', 0, 0}},    {0x0C, {'-', '_', 0, 31}},
      {0x0D, {'=', '+', 0, 0}},    {0x0E, {8, 8, 127, 0}},      {0x0F, {9, 9, 0, 0}},
      {0x1A, {'[', '{', 27, 0}},   {0x1B, {']', '}', 29, 0}},   {0x1C, {13, 13, 10, 0}},
      {0x27, {';', ':', 0, 0}},    {0x28, {'\'', '"', 0, 0}},   {0x29, {'`', '~', 0, 0}},
      {0x2B, {'\\', '|', 28, 0}},  {0x33, {',', '<', 0, 0}},    {0x34, {'.', '>', 0, 0}},
      {0x35, {'/', '?', 0, 0}},    {0x37, {'*', '*', 0, 0}},    {0x39, {' ', ' ', ' ', 0}},
      {0x4A, {'-', '-', 0, 0}},    {0x4E, {'+', '+', 0, 0}},    {0x56, {'\\', '|', 28, 0}},
  };
  constexpr const char* letterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr int letterStarts[] = {0x10, 0x1E, 0x2C};

  std::array<KeyCharacters, kCharacterTableSize> table{};
  for (const Row& r : rows) table[r.scan] = r.c;
  for (int row = 0; row < 3; ++row) {
    for (int k = 0; letterRows[row][k]; ++k) {
      auto c = static_cast<unsigned char>(letterRows[row][k]);
      auto ctrl = static_cast<unsigned char>(c - 'a' + 1);
      table[letterStarts[row] + k] = {c, static_cast<unsigned char>(c - 'a' + 'A'), ctrl, ctrl};
    }
  }
  return table;
}();

// Navigation keys type fixed control codes.
int navigationCharacter(int key) {
  switch (key) {
  case 199: return 1;  // Home
  case 207: return 2;  // End
  case 210: return 3;  // Insert
  case 211: return 4;  // Delete
  case 201: return 5;  // Page Up
  case 209: return 6;  // Page Down
  case 200: return 28; // Up
  case 208: return 29; // Down
  case 205: return 30; // Right
  case 203: return 31; // Left
  default: return 0;
  }
}

} // namespace

int InputDriver::toAscii(int key) {
  if (int c = navigationCharacter(key)) return c;
  int scan = key & 0x7F;
  if (scan >= kCharacterTableSize) return 0;
  const KeyCharacters& c = kCharacters[scan];
  if (!c.plain) return 0; // a key that maps to no character key
  auto down = [this](int code) { return keyboard_ && keyboard_->keyDown(code); };
  // Every modifier is read (and its device brought up to date) in turn.
  bool leftShift = down(42), rightShift = down(54);
  bool leftCtrl = down(29), rightCtrl = down(157);
  bool leftAlt = down(56), rightAlt = down(184);
  bool shift = leftShift || rightShift, ctrl = leftCtrl || rightCtrl, alt = leftAlt || rightAlt;
  if (ctrl && alt) return 0;
  if (ctrl) return shift ? c.ctrlShift : c.ctrl;
  return shift ? c.shift : c.plain;
}
