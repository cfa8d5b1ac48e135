// A movie file as OpenMovie and DrawMovie read it: opened through the
// graphics device, its frames decoded and stretched onto the back buffer, and
// its sound read to the end and again from a rewind, as the movie's sound
// feed reads it.
#include <vector>

#include "media/gfx/graphics_device.h"
#include "media/gfx/movie.h"
#include "platform/codecs/movie_decoder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GraphicsDevice& device = fuzz::headlessDevice();
  const std::string path = fuzz::writeInput(data, size, "movie");
  Movie* movie = device.openMovie(path);
  if (!movie) return 0;
  for (int i = 0; i < 4 && movie->draw(*device.getBackCanvas(), 3, 2, 40, 30); ++i) {}
  device.closeMovie(movie);
  if (std::unique_ptr<platform::MovieDecoder> decoder = platform::MovieDecoder::open(path)) {
    if (std::unique_ptr<platform::SoundDecoder> sound = decoder->openSound()) {
      std::vector<int16_t> block(2 * 4096);
      while (sound->read(block.data(), 4096) == 4096) {}
      sound->rewind();
      sound->read(block.data(), 4096);
    }
  }
  return 0;
}
