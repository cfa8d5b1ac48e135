// The main window on SDL2, and the source of its messages: SDL's events are
// translated into the messages of our queue (key codes, client coordinates,
// buttons 1..3 with the buttons still held, wheel steps of 120, close, paint,
// activation). The window starts hidden at 1 x 1 (SDL has no empty window); the
// display layer shows, resizes and restyles it.
#pragma once

#include <SDL.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/video/message_queue.h"

namespace platform {

// X11 window class of the main window.
inline constexpr const char* kWindowClassName = "Torva Runtime Class";

// Position and size (left, top, right, bottom) and SDL window flags, as saved
// before a full-screen mode and put back after it.
struct WindowPlacement {
  int rect[4] = {0, 0, 0, 0};
  uint32_t flags = 0;
};

class Window final : public EventSource {
public:
  // Starts SDL's video and creates the hidden window; null when no video driver
  // can start (the run then goes on without a window).
  static std::unique_ptr<Window> create(const std::string& title, bool topmost);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  SDL_Window* handle() const { return window_; }
  uint32_t id() const { return id_; }

  void setTitle(const std::string& title);
  void clientSize(int& width, int& height) const;

  // Display hooks.
  void show();
  void hide();
  void setClientSize(int width, int height);
  WindowPlacement placement() const;
  void place(const WindowPlacement& p);
  void minimize();          // hands the foreground to the desktop
  void restoreForeground(); // takes it back at its full size

  // Pointer: capture while a button is held, visibility over the client area,
  // moves in client or screen coordinates.
  void captureMouse(bool on);
  void showPointer(bool visible);
  void warpPointer(int x, int y);
  static void warpPointerGlobal(int x, int y);

  // EventSource.
  void fill(MessageQueue& queue) override;
  void waitForEvents(int timeoutMs) override;
  void wake() override;

  // Translates one SDL event; events of other windows and of other kinds add nothing.
  void translate(const SDL_Event& e, MessageQueue& queue);

private:
  explicit Window(SDL_Window* w);

  SDL_Window* window_;
  uint32_t id_;
  int held_ = 0; // buttons held, kHeld* bits
  std::atomic<bool> wakePending_{false};
};

} // namespace platform
