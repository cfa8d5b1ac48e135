// Shared set-up of the 2D graphics tests: a platform runtime on SDL's offscreen
// driver with a recording debugger, the graphics module created as a run creates
// it, and its commands called by name through their registered entries.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <string>

#include "media/gfx/graphics_module.h"
#include "runtime/core/errors.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/lang/runtime_string.h"
#include "tests/support/command_table.h"
#include "tests/support/run_module.h"
#include "tests/support/runtime_fixture.h"

namespace display_test {

using torva::test::arg;
using torva::test::commandAddress;
using torva::test::take;

// The entry registered for the command of that name, as a callable of type F.
template <typename F> F* command(const std::string& name) {
  return reinterpret_cast<F*>(commandAddress(name));
}

class GraphicsTest : public torva::test::RuntimeFixture {
protected:
  void SetUp() override { start(1); }
  void TearDown() override { stop(); }

  // A fresh runtime and module with the debug flag given.
  void start(int debugFlag);
  void stop();

  // Pumps until the window has been presented to more often than `since`, for
  // at most the given time; the count reached.
  uint64_t pumpUntilPresented(uint64_t since, int limitMs);
  // Pumps what is pending and lets the display settle.
  void settle();

  SDL_Window* sdlWindow() const;
  // The pixel at (x, y) of the window's client area as 0xRRGGBB.
  uint32_t windowPixel(int x, int y) const;

  // Commands.
  void graphics(int w, int h, int depth = 0, int mode = 0);
  int front();
  int back();
  void setBuffer(int buffer);
  void color(int r, int g, int b);
  void clsColor(int r, int g, int b);
  void cls();
  void rect(int x, int y, int w, int h, int solid = 1);
  int readPixel(int x, int y, int buffer = 0);
  void flip(int vwait = 0);
};


} // namespace display_test
