// An image file as LoadImage, LoadTexture and the buffers read it: decoded,
// given the alpha of the canvas flags and copied (scaled to a texture's size)
// into a canvas of the graphics device.
#include "media/gfx/canvas.h"
#include "media/gfx/graphics_device.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Plain images, masked and alpha textures with mip-maps, system-memory canvases.
constexpr int kFlags[] = {
    0,
    kCanvasManagedTexture | kCanvasColorTexture | kCanvasMipmapped,
    kCanvasManagedTexture | kCanvasAlphaTexture | kCanvasMaskedTexture,
    kCanvasManagedTexture | kCanvasAlphaTexture,
    kCanvasSystemARGB,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GraphicsDevice& device = fuzz::headlessDevice();
  const std::string path = fuzz::writeInput(data, size, "image");
  if (Canvas* canvas = device.loadCanvas(path, kFlags[size % std::size(kFlags)])) device.freeCanvas(canvas);
  return 0;
}
