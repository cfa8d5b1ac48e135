/*
 * Drives a live runtime for the tests: drawing goes through command entries looked up by name on
 * each call, while window checks read SDL's window surface directly. The command and window
 * helpers need a start that succeeded, since they use the runtime and graphics module it set up.
 * The pumping helpers idle the runtime so that pending work can reach the window before a test
 * samples a pixel.
 */
#include "tests/media/gfx/display/graphics_fixture.h"

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "platform/video/sdl/sdl_display.h"
#include "platform/video/sdl/window.h"
#include "runtime/core/registry.h"

namespace display_test {


void GraphicsTest::start(int debugFlag) {
  startRuntime({.debugFlag = debugFlag, .windowFlags = 2, .window = true});
  // A fatal assertion returns only from the function it stands in, so a failed startRuntime still
  // comes back here and has to be caught.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(graphics_create());
}

void GraphicsTest::stop() {
  if (!runtime) return;
  graphics_destroy();
  stopRuntime();
}

uint64_t GraphicsTest::pumpUntilPresented(uint64_t since, int limitMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    runtime->idle();
    uint64_t n = platform::displayPresentCount();
    // On a timeout the count returned is still no greater than since, which is how a caller tells
    // it from a presentation.
    if (n > since || std::chrono::steady_clock::now() > end) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void GraphicsTest::settle() {
  for (int i = 0; i < 3; ++i) {
    runtime->idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

SDL_Window* GraphicsTest::sdlWindow() const { return runtime->window->handle(); }

uint32_t GraphicsTest::windowPixel(int x, int y) const {
  SDL_Surface* s = SDL_GetWindowSurface(sdlWindow());
  // The top byte 0xDE cannot occur in a 0xRRGGBB result, so a failed read never equals a real
  // colour.
  if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0xDEADBEEF;
  const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
  uint32_t pixel = 0;
  // Only the pixel's own bytes are copied; with formats narrower than 32 bits the rest of the
  // value stays zero.
  std::memcpy(&pixel, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
  uint8_t r, g, b;
  SDL_GetRGB(pixel, s->format, &r, &g, &b);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

void GraphicsTest::graphics(int w, int h, int depth, int mode) {
  command<void(int, int, int, int)>("Graphics")(w, h, depth, mode);
}
int GraphicsTest::front() { return command<int()>("FrontBuffer")(); }
int GraphicsTest::back() { return command<int()>("BackBuffer")(); }
void GraphicsTest::setBuffer(int buffer) { command<void(int)>("SetBuffer")(buffer); }
void GraphicsTest::color(int r, int g, int b) { command<void(int, int, int)>("Color")(r, g, b); }
void GraphicsTest::clsColor(int r, int g, int b) { command<void(int, int, int)>("ClsColor")(r, g, b); }
void GraphicsTest::cls() { command<void()>("Cls")(); }
void GraphicsTest::rect(int x, int y, int w, int h, int solid) {
  command<void(int, int, int, int, int)>("Rect")(x, y, w, h, solid);
}
int GraphicsTest::readPixel(int x, int y, int buffer) {
  return command<int(int, int, int)>("ReadPixel")(x, y, buffer);
}
void GraphicsTest::flip(int vwait) { command<void(int)>("Flip")(vwait); }

} // namespace display_test
