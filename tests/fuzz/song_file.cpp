// A music file as PlayMusic opens a song: a tracker module through libxmp or a
// MIDI file through WildMidi, started and rendered for a few blocks.
#include <cstdint>
#include <vector>

#include "platform/codecs/audio_music.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// One organ note; kept open for the whole run so that the MIDI player (set up
// for the first song and shut down with the last) is not set up again for
// every input.
const uint8_t kNote[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 16,
                         0x00, 0xC0, 19, 0x00, 0x90, 60, 100, 0x83, 0x00, 0x80, 60, 64, 0x00, 0xFF, 0x2F, 0x00};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<platform::Song> held =
      platform::loadSong(fuzz::writeInput(kNote, sizeof kNote, "held.mid"));
  const std::string path = fuzz::writeInput(data, size, "song");
  std::unique_ptr<platform::Song> song = platform::loadSong(path);
  if (!song || !song->start(44100)) return 0;
  std::vector<int16_t> block(2 * 512);
  for (int i = 0; i < 6 && song->render(block.data(), 512); ++i) {}
  song->stop();
  return 0;
}
