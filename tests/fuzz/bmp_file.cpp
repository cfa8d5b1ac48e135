// A BMP file through our own reader, the one for the forms FreeImage refuses
// (newer headers, bit-field masks, run-length encoded data).
#include <cstdlib>

#include "media/gfx/bmp_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BmpPixels pixels;
  if (decodeBmp(data, size, pixels) && pixels.bgra.size() != size_t(pixels.width) * size_t(pixels.height) * 4)
    std::abort();
  return 0;
}
