// Modal windows on SDL2: a window of its own on a window surface, starting SDL's
// video for its lifetime when nothing else had; events of other windows go to
// the main window's translation.
#include "platform/video/modal_window.h"

#include <SDL.h>

#include "platform/video/message_queue.h"
#include "platform/video/sdl/message_box.h"
#include "platform/video/sdl/window.h"

namespace platform {

namespace {

// Runs a dialog window beside the main one from SDL's single event queue. openModalWindow starts
// video if needed and creates the window; waitMessage and pollMessage then take one event each and
// hand it to take. This function decides whose event it is: those carrying the dialog's id become
// a ModalMessage, the rest go to the main window's translate. Kinds not listed give 0, which SDL
// uses for no window, so they also go the main window's way. present copies the caller's 32-bit
// picture into the window surface.
uint32_t eventWindow(const SDL_Event& e) {
  switch (e.type) {
  case SDL_WINDOWEVENT: return e.window.windowID;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: return e.button.windowID;
  case SDL_MOUSEMOTION: return e.motion.windowID;
  case SDL_KEYDOWN:
  case SDL_KEYUP: return e.key.windowID;
  case SDL_TEXTINPUT: return e.text.windowID;
  default: return 0;
  }
}

// The keypad's Enter counts as Enter. Unlisted keys still arrive as a keyDown, with the key other.
ModalKey modalKey(SDL_Keycode key) {
  switch (key) {
  case SDLK_BACKSPACE: return ModalKey::backspace;
  case SDLK_RETURN:
  case SDLK_KP_ENTER: return ModalKey::enter;
  case SDLK_UP: return ModalKey::up;
  case SDLK_DOWN: return ModalKey::down;
  default: return ModalKey::other;
  }
}

class SdlModalWindow final : public ModalWindow {
public:
  SdlModalWindow(SDL_Window* window, int width, int height, bool startedVideo, Window* mainWindow,
                 MessageQueue* mainQueue)
      : window_(window), id_(SDL_GetWindowID(window)), width_(width), height_(height),
        startedVideo_(startedVideo), mainWindow_(mainWindow), mainQueue_(mainQueue) {}

  ~SdlModalWindow() override {
    // The window must go before the video subsystem it lives in. Video is stopped here only if
    // opening this window started it; otherwise it belongs to someone else who still needs it.
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    if (startedVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The picture must have the size the window was opened with, with pitch bytes from row to row;
  // the fourth byte of each pixel is ignored. If there are no bits or SDL gives no surface, the
  // window keeps what it shows.
  void present(const uint8_t* bits, int pitch) override {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!bits || !target) return;
    // SDL wants a writable pointer, but the wrapped pixels are only read by the blit, so casting
    // away const changes nothing for the caller.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bits), width_, height_, 32,
                                                             pitch, SDL_PIXELFORMAT_RGB888);
    if (!source) return;
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(window_);
  }

  // False means the time ran out, and m is then untouched. True means an event was taken, which
  // may still leave m without a type.
  bool waitMessage(ModalMessage& m, int timeoutMs) override {
    SDL_Event e;
    return SDL_WaitEventTimeout(&e, timeoutMs) && take(e, m);
  }

  // Takes one event without waiting, so a caller empties the queue by calling until it answers
  // false.
  bool pollMessage(ModalMessage& m) override {
    SDL_Event e;
    return SDL_PollEvent(&e) && take(e, m);
  }

  void setTextInput(bool on) override {
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
  }

  void showMessage(const char* caption, const char* text) override {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, window_) != 0)
      showMessageBox(caption, text);
  }

private:
  // Every event counts as a message; one of another window is passed on and
  // reads as none.
  bool take(const SDL_Event& e, ModalMessage& m) {
    // Cleared first, so nothing of the previous message shows through when the event is ignored.
    m = ModalMessage{};
    if (eventWindow(e) != id_) {
      // The main window has to see its events even while the dialog runs. Its wake event is among
      // them: translate clears the pending flag there, and without that later calls of wake would
      // post nothing.
      if (e.type != SDL_QUIT && mainWindow_ && mainQueue_) mainWindow_->translate(e, *mainQueue_);
      return true;
    }
    switch (e.type) {
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) m.type = ModalMessageType::close;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Other buttons leave m without a type, though the event still counts as a message.
      if (e.button.button != SDL_BUTTON_LEFT) break;
      m.type = e.type == SDL_MOUSEBUTTONDOWN ? ModalMessageType::buttonDown : ModalMessageType::buttonUp;
      m.x = e.button.x;
      m.y = e.button.y;
      m.clicks = e.button.clicks;
      break;
    case SDL_TEXTINPUT:
      m.type = ModalMessageType::text;
      m.text = e.text.text;
      break;
    case SDL_KEYDOWN:
      m.type = ModalMessageType::keyDown;
      m.key = modalKey(e.key.keysym.sym);
      break;
    default:
      break;
    }
    return true;
  }

  SDL_Window* window_;
  uint32_t id_;
  int width_, height_;
  // True when opening this window started SDL's video, so that the destructor stops it.
  bool startedVideo_;
  Window* mainWindow_;
  MessageQueue* mainQueue_;
};

} // namespace

std::unique_ptr<ModalWindow> openModalWindow(const char* caption, int width, int height,
                                             Window* mainWindow, MessageQueue* mainQueue) {
  if (!displayAvailable()) return nullptr;
  // Read before the start below, after which video would look as if it had been running already.
  const bool startedVideo = !SDL_WasInit(SDL_INIT_VIDEO);
  if (startedVideo && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  SDL_Window* window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                        height, SDL_WINDOW_SHOWN);
  if (!window) {
    // Undoes our own start, since no object exists yet whose destructor would do it.
    if (startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_RaiseWindow(window);
  return std::make_unique<SdlModalWindow>(window, width, height, startedVideo, mainWindow, mainQueue);
}

} // namespace platform
