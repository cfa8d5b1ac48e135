// A font file as LoadFont opens one named by its file: recognised through our
// FreeType layer, measured, and every character drawn into the font's atlas.
#include "media/gfx/font.h"
#include "media/gfx/graphics_device.h"
#include "platform/codecs/font_rasterizer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GraphicsDevice& device = fuzz::headlessDevice();
  const std::string path = fuzz::writeInput(data, size, "face.ttf");
  // What is no font at all would fall back to an installed face.
  if (platform::FontRasterizer::familyOf(path).empty()) return 0;
  const int height = 6 + int(size % 29), style = int(size / 29 % 8);
  if (Font* font = device.loadFont(path, height, style)) device.freeFont(font);
  return 0;
}
