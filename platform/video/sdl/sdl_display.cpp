// SDL displays, their mode table, the main window's display styles and presenting.
#include "platform/video/sdl/sdl_display.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "platform/video/sdl/window.h"

namespace platform {

namespace {

// Describes the displays SDL reports, styles and places the main window, and copies the front
// store into it. listDisplays runs describe for each display, which puts the desktop size and
// SDL's own modes through modeSizes to get a sorted table. Whether the display counts as full
// screen follows from its stores: two different ones mean full screen, the same one twice means
// windowed, and both restoreDisplayMode and swapStores depend on that. present locks the front
// store, blits it to the window's surface and then updates the window. This counter goes up after
// an update that succeeds, and is atomic so displayPresentCount can read it from another thread.
std::atomic<uint64_t> presentCount{0};

// The sizes every display offers when its desktop is at least as large.
constexpr ModeSize kCommonSizes[] = {
    {320, 240},   {400, 300},   {512, 384},   {640, 400},   {640, 480},   {800, 600},
    {1024, 768},  {1152, 864},  {1280, 720},  {1280, 768},  {1280, 800},  {1280, 960},
    {1280, 1024}, {1360, 768},  {1366, 768},  {1400, 1050}, {1440, 900},  {1600, 900},
    {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600},
    {3840, 2160},
};

// A 15-bit desktop also takes two bytes per pixel, so its depth comes out as 16. The green mask
// tells them apart: 0x03E0 is five bits of green, where 5-6-5 has 0x07E0.
PixelLayout desktopLayoutOf(uint32_t format) {
  const int depth = SDL_BYTESPERPIXEL(format) * 8;
  int bpp;
  uint32_t r, g, b, a;
  if (depth == 16 && SDL_PixelFormatEnumToMasks(format, &bpp, &r, &g, &b, &a) && g == 0x03E0)
    return kX1R5G5B5;
  // A depth without a store layout, such as 8, falls back to 32 bits, so the caller gets a usable
  // layout.
  PixelLayout l = layoutForDepth(depth);
  return l.bitCount ? l : kX8R8G8B8;
}

// Gathers one display's data and keeps going when an SDL query fails, putting a fallback in its
// place. A nameless display at index 1 becomes "Display 2".
DisplayInfo describe(int index) {
  DisplayInfo d;
  d.index = index;
  if (index == 0) {
    d.name = kPrimaryDisplayName;
  } else {
    const char* name = SDL_GetDisplayName(index);
    d.name = name && *name ? name : "Display " + std::to_string(index + 1);
  }
  SDL_Rect r{0, 0, 0, 0};
  SDL_GetDisplayBounds(index, &r);
  d.bounds = {r.x, r.y, r.x + r.w, r.y + r.h};
  SDL_DisplayMode desktop{};
  // The size of the bounds stands in when the desktop mode can't be read or has no size.
  ModeSize desktopSize{r.w, r.h};
  if (SDL_GetDesktopDisplayMode(index, &desktop) == 0) {
    d.refreshRate = desktop.refresh_rate;
    d.desktopLayout = desktopLayoutOf(desktop.format);
    if (desktop.w > 0 && desktop.h > 0) desktopSize = {desktop.w, desktop.h};
  } else {
    d.desktopLayout = kX8R8G8B8;
  }
  // The desktop size goes in first, so the table has it even when SDL lists no modes.
  std::vector<ModeSize> listed{desktopSize};
  // SDL answers a negative count on failure, which ends the loop before its first pass.
  for (int i = 0, n = SDL_GetNumDisplayModes(index); i < n; ++i) {
    SDL_DisplayMode m{};
    // SDL lists a size once per refresh rate and pixel format, so repeats are normal here;
    // modeSizes drops them.
    if (SDL_GetDisplayMode(index, i, &m) == 0) listed.push_back({m.w, m.h});
  }
  d.sizes = modeSizes(desktopSize, listed);
  return d;
}

} // namespace

std::vector<DisplayInfo> listDisplays(bool all) {
  std::vector<DisplayInfo> out;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return out;
  const int n = SDL_GetNumVideoDisplays();
  // With all unset the count is capped at 1, and a failed count, being negative, still gives an
  // empty list.
  for (int i = 0; i < (all ? n : std::min(n, 1)); ++i) out.push_back(describe(i));
  return out;
}

// The desktop limits the common sizes but not the listed ones, which need only be positive and
// within a surface's largest side. On a 1366 x 768 desktop 1360 x 768 is offered, while 1280 x 800
// is left out for its height unless SDL lists it.
std::vector<ModeSize> modeSizes(const ModeSize& desktop, const std::vector<ModeSize>& listed) {
  std::vector<ModeSize> sizes;
  for (const ModeSize& s : kCommonSizes)
    if (s.width <= desktop.width && s.height <= desktop.height) sizes.push_back(s);
  for (const ModeSize& s : listed)
    if (s.width > 0 && s.height > 0 && s.width <= Surface::kMaxSide && s.height <= Surface::kMaxSide)
      sizes.push_back(s);
  // unique removes neighbouring repeats only, so the sort has to come first.
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

PixelLayout layoutForDepth(int depth) {
  switch (depth) {
  case 16: return kR5G6B5;
  case 24: return kR8G8B8;
  case 32: return kX8R8G8B8;
  default: return {};
  }
}

// ---- The main window's display styles ---------------------------------------

void styleWindowed(Window& window, bool resizable) {
  SDL_Window* w = window.handle();
  // Full screen is left first because SDL doesn't change the border or the resizable frame of a
  // full-screen window.
  SDL_SetWindowFullscreen(w, 0);
  SDL_SetWindowBordered(w, SDL_TRUE);
  SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
  window.show();
}

// Centres the client area, then pushes it down if its title bar would leave the screen. With a
// height of 1080, a client of 1060 and a top border of 30, the frame would start at -20; it is
// held at 0 and the client starts at 30. The horizontal offset has no such limit and goes negative
// for a client wider than the screen.
void centreClient(Window& window, const Rect& screen, int clientWidth, int clientHeight) {
  SDL_Window* w = window.handle();
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) top = 0;
  window.setClientSize(clientWidth, clientHeight);
  // SDL places the client area; its frame starts the top border above it.
  const int x = (screen.width() - clientWidth) / 2;
  const int frameTop = std::max(0, (screen.height() - clientHeight) / 2 - top);
  SDL_SetWindowPosition(w, screen.left + x, screen.top + frameTop + top);
}

void enterFullScreen(Window& window, const Rect& displayBounds) {
  SDL_Window* w = window.handle();
  SDL_SetWindowBordered(w, SDL_FALSE);
  // Desktop full screen covers the display the window is on, so the window moves there before the
  // switch.
  SDL_SetWindowPosition(w, displayBounds.left, displayBounds.top);
  window.show();
  SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void leaveFullScreen(Window& window) { SDL_SetWindowFullscreen(window.handle(), 0); }

// ---- Presenting ----------------------------------------------------------------

SdlDisplay::SdlDisplay(Window* window, std::shared_ptr<Surface> front, std::shared_ptr<Surface> back,
                       int refreshRate)
    : window_(window), front_(std::move(front)), back_(std::move(back)),
      blank_(refreshRate, front_->height()) {
  // Presents go straight to the window system's own framebuffer (shared memory
  // on X11) rather than through a GL texture: one copy, and no GL context on the
  // window that the 3D layer's own could meet.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

SdlDisplay::~SdlDisplay() = default;

void SdlDisplay::restoreDisplayMode() {
  if (window_ && fullScreen()) leaveFullScreen(*window_);
}

int SdlDisplay::present(const Rect& source, bool stretch) {
  if (!window_) return 0;
  SDL_Window* w = window_->handle();
  // Fetched for each present, since a resize of the window makes SDL's earlier surface invalid.
  SDL_Surface* target = SDL_GetWindowSurface(w);
  if (!target) return -1;
  Surface& store = *front_;
  const Rect& b = store.bounds();
  // Cuts the source to the store. A left edge of -10 becomes 0 and the width shrinks with it, so
  // the remaining part lands at the window's top-left rather than 10 pixels in.
  SDL_Rect src{std::max(source.left, 0), std::max(source.top, 0), 0, 0};
  src.w = std::min(source.right, b.right) - src.x;
  src.h = std::min(source.bottom, b.bottom) - src.y;
  // Nothing left after the cut is a success without an update, and isn't counted.
  if (src.w <= 0 || src.h <= 0) return 0;

  uint8_t* pixels = store.lock();
  if (!pixels) {
    store.unlock();
    return -1;
  }
  const PixelLayout& l = store.layout();
  // The store's alpha bits (if any) are not shown: the window has none.
  SDL_Surface* view = SDL_CreateRGBSurfaceFrom(pixels, store.width(), store.height(), l.bitCount,
                                               store.pitch(), l.redMask, l.greenMask, l.blueMask, 0);
  // Stays negative when the view can't be created, which also skips the update below.
  int result = -1;
  if (view) {
    SDL_SetSurfaceBlendMode(view, SDL_BLENDMODE_NONE);
    SDL_Rect dst{0, 0, stretch ? target->w : src.w, stretch ? target->h : src.h};
    result = stretch ? SDL_BlitScaled(view, &src, target, &dst) : SDL_BlitSurface(view, &src, target, &dst);
    // The view borrows the store's pixels without a copy, so it is freed before the lock is given
    // up; freeing it leaves the pixels alone.
    SDL_FreeSurface(view);
  }
  store.unlock();
  // The blit changed only SDL's surface in memory; this call brings it to the screen.
  if (result == 0) result = SDL_UpdateWindowSurface(w);
  if (result == 0) ++presentCount;
  return result;
}

// Windowed modes hold one store twice and answer false. swapMemory can refuse too, for instance
// while either store is locked. Holders of a store keep the same object and see the other one's
// pixels in it.
bool SdlDisplay::swapStores() { return fullScreen() && Surface::swapMemory(*front_, *back_); }

uint64_t displayPresentCount() { return presentCount.load(); }

} // namespace platform
