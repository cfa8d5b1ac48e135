// A sound file as LoadSound and the music streams read it: recognised by its
// content, or by its name for raw and MPEG data, decoded whole (mixed down
// to mono for 3D sounds), and streamed block by block across a rewind.
#include <cstdlib>
#include <vector>

#include "platform/codecs/sound_decoders.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"sound", "sound.raw", "sound.mp3"};
  const std::string path = fuzz::writeInput(data, size, kNames[size % 3]);
  const platform::RawLayout raw{(size & 1) != 0};
  if (std::unique_ptr<platform::PcmBuffer> pcm = platform::decodeSoundFile(path, raw, (size & 2) != 0)) {
    if (pcm->channels < 1 || pcm->channels > 2 || pcm->samples.size() % size_t(pcm->channels)) std::abort();
  }
  if (std::unique_ptr<platform::SoundDecoder> stream = platform::openSoundDecoder(path, raw)) {
    std::vector<int16_t> block(2 * 1024);
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 3 && stream->read(block.data(), 1024) == 1024; ++i) {}
      if (!stream->rewind()) break;
    }
  }
  return 0;
}
