#include "tests/media/gfx/images/image_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "media/gfx/canvas.h"
#include "media/gfx/graphics_device.h"

namespace images_test {

uint32_t ImageTest::frontPixel(int x, int y) {
  Canvas& f = *activeGraphicsDevice->getFrontCanvas();
  f.lock();
  const uint32_t argb = f.getPixelFast(x, y);
  f.unlock();
  return argb & 0xFFFFFFu;
}

size_t ImageTest::canvasCount() const { return activeGraphicsDevice->canvasCount(); }

std::string ImageTest::tempPath(const std::string& name) {
  // Tests run side by side in processes of their own: each gets its own names.
  std::string path = ::testing::TempDir() + "images_" + std::to_string(getpid()) + "_" + name;
  std::remove(path.c_str());
  return path;
}

} // namespace images_test
