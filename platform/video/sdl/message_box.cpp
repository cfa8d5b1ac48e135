// Message boxes on SDL2, or standard error when no display is available.
#include "platform/video/sdl/message_box.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// Null until setOkCancelSeam installs a function, which then answers askOkCancel before the
// display is even looked at; setting null brings the real box back.
OkCancelSeam okCancelSeam = nullptr;
}

bool displayAvailable() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // These SDL drivers show nothing on a screen, so they count as no display even when DISPLAY is
  // set.
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) return false;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

void showMessageBox(const char* caption, const char* text) {
  if (displayAvailable() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) == 0)
    return;
  // Also reached when SDL fails to show the box, so the text is not lost.
  std::fprintf(stderr, "%s%s%s\n", caption, *caption ? ": " : "", text);
}

bool askOkCancel(const char* caption, const char* text) {
  if (okCancelSeam) return okCancelSeam(caption, text);
  if (!displayAvailable()) return true;
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
  };
  SDL_MessageBoxData data{SDL_MESSAGEBOX_WARNING, nullptr, caption, text, 2, buttons, nullptr};
  int chosen = 0;
  // A box that cannot be shown counts as OK, the same answer as without a display.
  if (SDL_ShowMessageBox(&data, &chosen) != 0) return true;
  // Only the OK button's id, 1, is consent.
  return chosen == 1;
}

void setOkCancelSeam(OkCancelSeam seam) { okCancelSeam = seam; }

} // namespace platform
