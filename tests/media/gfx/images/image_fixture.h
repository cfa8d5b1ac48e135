// The image, movie and console tests run on the 2D graphics test set-up of
// tests/media/gfx/display, with a few commands of their own by name.
#pragma once

#include <cstdint>
#include <string>

#include "tests/media/gfx/display/graphics_fixture.h"

namespace images_test {

using display_test::arg;
using display_test::command;
using display_test::take;

class ImageTest : public display_test::GraphicsTest {
protected:
  int createImage(int width, int height, int frames = 1) {
    return command<int(int, int, int)>("CreateImage")(width, height, frames);
  }
  int imageBuffer(int image, int frame = 0) { return command<int(int, int)>("ImageBuffer")(image, frame); }
  void freeImage(int image) { command<void(int)>("FreeImage")(image); }
  int imageWidth(int image) { return command<int(int)>("ImageWidth")(image); }
  int imageHeight(int image) { return command<int(int)>("ImageHeight")(image); }
  // DrawImage, DrawBlock, TileImage or TileBlock.
  void draw(const char* name, int image, int x, int y, int frame = 0) {
    command<void(int, int, int, int)>(name)(image, x, y, frame);
  }
  int saveImage(int image, const std::string& path, int frame = 0) {
    return command<int(int, RuntimeString*, int)>("SaveImage")(image, arg(path), frame);
  }

  // Fills (x, y, w, h) of a buffer with 0xRRGGBB; the front buffer is current afterwards.
  void paint(int buffer, int x, int y, int w, int h, uint32_t rgb) {
    setBuffer(buffer);
    color(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    rect(x, y, w, h);
    setBuffer(front());
  }
  // A pixel of a buffer (0: the current one) as 0xRRGGBB.
  uint32_t pixel(int x, int y, int buffer = 0) { return uint32_t(readPixel(x, y, buffer)) & 0xFFFFFFu; }
  // A pixel of the front buffer itself, whatever its origin and viewport.
  uint32_t frontPixel(int x, int y);
  size_t canvasCount() const;

  // A file name in the test's temporary directory, removed when it exists.
  static std::string tempPath(const std::string& name);
};

} // namespace images_test
