// A small modal window of our own for the dialogs the run-time draws itself:
// opened with a caption and a client size, shown pixels a frame at a time, and
// read one message at a time (clicks, keys, typed text, the close box). While
// it runs, the messages of the main window keep going to the main window's
// queue. Backend: sdl/sdl_modal_window.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class MessageQueue;
class Window;

enum class ModalMessageType { none, close, buttonDown, buttonUp, keyDown, text };
// The keys a dialog reacts to; every other key is `other`.
enum class ModalKey { other, backspace, enter, up, down };

struct ModalMessage {
  ModalMessageType type = ModalMessageType::none; // none: a message of another window
  int x = 0, y = 0;     // buttonDown and buttonUp: client coordinates of the left button
  int clicks = 0;       // buttonDown: 2 for a double click
  ModalKey key = ModalKey::other;
  std::string text;     // text: what was typed, in UTF-8
};

class ModalWindow {
public:
  virtual ~ModalWindow() = default;
  // Shows the window's client area from 32-bit xRGB rows of its size.
  virtual void present(const uint8_t* bits, int pitch) = 0;
  // The next message, waiting up to timeoutMs for one; false when none came.
  virtual bool waitMessage(ModalMessage& m, int timeoutMs) = 0;
  // The next message if one is waiting.
  virtual bool pollMessage(ModalMessage& m) = 0;
  // Typed text is reported only while text input is on.
  virtual void setTextInput(bool on) = 0;
  // A warning box owned by the window (standard error when none can show).
  virtual void showMessage(const char* caption, const char* text) = 0;
};

// Shown and raised; null when no display is available. Messages of the main
// window (when there is one) are translated into its queue meanwhile.
std::unique_ptr<ModalWindow> openModalWindow(const char* caption, int width, int height,
                                             Window* mainWindow, MessageQueue* mainQueue);

} // namespace platform
