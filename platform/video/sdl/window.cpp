// The main window on SDL2 and the translation of its events into our messages.
#include "platform/video/sdl/window.h"

#include <cstdlib>

#include "platform/video/sdl/key_codes.h"

namespace platform {

namespace {

// A user event that only ends a wait for events (posted from any thread).
uint32_t wakeEventType() {
  // Registered once, on the first call; each further SDL_RegisterEvents would hand out a different
  // number, and translate would no longer recognise what wake posted.
  static const uint32_t type = SDL_RegisterEvents(1);
  return type;
}

// Takes our button numbers, not SDL's. Anything but 1 and 2 counts as the middle button, so
// translate drops unknown buttons before using the result.
int heldBit(int button) {
  return button == 1 ? kHeldLeft : button == 2 ? kHeldRight : kHeldMiddle;
}

// SDL numbers the buttons left 1, middle 2, right 3; ours are left 1, right 2, middle 3.
int ourButton(uint8_t sdlButton) {
  switch (sdlButton) {
  case SDL_BUTTON_LEFT: return 1;
  case SDL_BUTTON_RIGHT: return 2;
  case SDL_BUTTON_MIDDLE: return 3;
  default: return 0;
  }
}

// What a and b carry depends on the type: key code and repeat flag, x and y, button and held bits,
// or wheel distance.
void post(MessageQueue& q, MessageType type, int32_t a = 0, int32_t b = 0) { q.add({type, a, b}); }

} // namespace

// Each failure after the video start gives that start back, so a null result leaves no video
// reference behind. On success the window's destructor gives it back.
std::unique_ptr<Window> Window::create(const std::string& title, bool topmost) {
  setenv("SDL_VIDEO_X11_WMCLASS", kWindowClassName, 1); // SDL's X11 driver reads the class here
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");    // Ctrl+C keeps its usual meaning
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  uint32_t flags = SDL_WINDOW_HIDDEN | (topmost ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
  SDL_Window* w = SDL_CreateWindow(title.c_str(), 0, 0, 1, 1, flags);
  if (!w) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // Registers the wake event now, before another thread can call wake.
  wakeEventType();
  return std::unique_ptr<Window>(new Window(w));
}

Window::Window(SDL_Window* w) : window_(w), id_(SDL_GetWindowID(w)) {}

Window::~Window() {
  // The window goes before the video subsystem, whose matching start is in create.
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::setTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

void Window::clientSize(int& width, int& height) const { SDL_GetWindowSize(window_, &width, &height); }

void Window::show() { SDL_ShowWindow(window_); }
void Window::hide() { SDL_HideWindow(window_); }
void Window::setClientSize(int width, int height) { SDL_SetWindowSize(window_, width, height); }

// Stores edges rather than a size: a window at x 100 and 640 wide has left 100 and right 740, and
// place subtracts them again.
WindowPlacement Window::placement() const {
  WindowPlacement p;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  p.rect[0] = x;
  p.rect[1] = y;
  p.rect[2] = x + w;
  p.rect[3] = y + h;
  p.flags = SDL_GetWindowFlags(window_);
  return p;
}

void Window::place(const WindowPlacement& p) {
  // Full screen is settled first, so that the border, position and size below apply to the
  // windowed state. Of the saved flags only full screen and borderless are put back.
  SDL_SetWindowFullscreen(window_, p.flags & SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_SetWindowBordered(window_, (p.flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowPosition(window_, p.rect[0], p.rect[1]);
  SDL_SetWindowSize(window_, p.rect[2] - p.rect[0], p.rect[3] - p.rect[1]);
}

void Window::minimize() { SDL_MinimizeWindow(window_); }

void Window::restoreForeground() {
  // Raising doesn't undo a minimise, so the window is restored first.
  SDL_RestoreWindow(window_);
  SDL_RaiseWindow(window_);
}

void Window::captureMouse(bool on) { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

// Asked before set: the input driver shows and hides the pointer too.
void Window::showPointer(bool visible) {
  int wanted = visible ? SDL_ENABLE : SDL_DISABLE;
  if (SDL_ShowCursor(SDL_QUERY) != wanted) SDL_ShowCursor(wanted);
}

void Window::warpPointer(int x, int y) { SDL_WarpMouseInWindow(window_, x, y); }
void Window::warpPointerGlobal(int x, int y) { SDL_WarpMouseGlobal(x, y); }

void Window::fill(MessageQueue& queue) {
  // Empties SDL's queue without waiting; what translate has no message for is dropped.
  SDL_Event e;
  while (SDL_PollEvent(&e)) translate(e, queue);
}

// With a null event SDL leaves the event in its queue, so the next fill still finds it.
void Window::waitForEvents(int timeoutMs) { SDL_WaitEventTimeout(nullptr, timeoutMs); }

void Window::wake() {
  // The flag joins many wakes into one event until translate takes it, which keeps a busy thread
  // from flooding the queue.
  if (wakePending_.exchange(true)) return; // one is on its way already
  SDL_Event e{};
  e.type = wakeEventType();
  // A push that failed or was filtered brings no event to clear the flag, so it is cleared here;
  // otherwise later wakes would be blocked.
  if (SDL_PushEvent(&e) <= 0) wakePending_ = false;
}

void Window::translate(const SDL_Event& e, MessageQueue& q) {
  // Tested outside the switch because the number is known only at run time and can't be a case
  // label.
  if (e.type == wakeEventType()) {
    wakePending_ = false;
    return;
  }
  switch (e.type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP: {
    if (e.key.windowID != id_) return;
    bool down = e.type == SDL_KEYDOWN;
    SDL_Scancode sc = e.key.keysym.scancode;
    // The Alt keys are tested by scancode too, because the modifier state may no longer include
    // Alt when Alt itself is released.
    bool alt = (e.key.keysym.mod & KMOD_ALT) || sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT;
    MessageType type = down ? (alt ? MessageType::SysKeyDown : MessageType::KeyDown)
                            : (alt ? MessageType::SysKeyUp : MessageType::KeyUp);
    // The second value is 1 for a repeat of a held key, and 0 for a first press or a release.
    post(q, type, keyCodeFromScancode(sc), down && e.key.repeat ? 1 : 0);
    return;
  }
  case SDL_MOUSEMOTION:
    if (e.motion.windowID == id_) post(q, MessageType::MouseMove, e.motion.x, e.motion.y);
    return;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    int button = ourButton(e.button.button);
    // Extra side buttons have no number of ours and are dropped before they can touch held_.
    if (e.button.windowID != id_ || !button) return;
    bool down = e.type == SDL_MOUSEBUTTONDOWN;
    // Updated before posting, so the message shows the state after the change: pressing left while
    // right is held sends both bits, releasing left then sends the right bit alone.
    held_ = down ? held_ | heldBit(button) : held_ & ~heldBit(button);
    post(q, down ? MessageType::ButtonDown : MessageType::ButtonUp, button, held_);
    return;
  }
  case SDL_MOUSEWHEEL: {
    if (e.wheel.windowID != id_) return;
    // A flipped wheel reports the opposite sign, which is turned back here. Two notches give 240;
    // a purely sideways scroll has y 0 and posts nothing.
    int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
    if (notches) post(q, MessageType::MouseWheel, notches * 120);
    return;
  }
  case SDL_WINDOWEVENT:
    if (e.window.windowID != id_) return;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_CLOSE: post(q, MessageType::Close); break;
    case SDL_WINDOWEVENT_EXPOSED: post(q, MessageType::Paint); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: post(q, MessageType::Activate, 1); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: post(q, MessageType::Activate, 0); break;
    default: break;
    }
    return;
  default:
    return;
  }
}

} // namespace platform
