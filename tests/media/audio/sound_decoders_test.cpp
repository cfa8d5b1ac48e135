// Sound files into PCM: exact samples from WAV and raw data, the encoded tones
// back through Vorbis and MPEG decoding, and a clean failure for files that are
// no sound or are cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/codecs/sound_decoders.h"
#include "tests/media/audio/audio_fixtures.h"

using namespace platform;
using audio_test::ScratchDir;

namespace {

// Each case checks the rate and channel count as well as the samples. A WAV carries both in its
// header, while raw data has no header and comes out as 44100 Hz mono.
TEST(SoundDecoders, WavAndRawGiveTheirExactSamples) {
  ScratchDir dir;
  audio_test::writeWav(dir.path("m8.wav"), 22050, 1, 8, {-128, 0, 127});
  audio_test::writeWav(dir.path("s16.wav"), 11025, 2, 16, {1000, -1000, 32767, -32768});
  // Raw bytes are signed: 0x80 is -128 and becomes -128 * 256 = -32768, and 0x7F becomes 127 * 256
  // = 32512. The upper-case extension has to be recognised as well.
  audio_test::writeRaw(dir.path("d8.RAW"), {0x80, 0x00, 0x7F});
  // Raw 16-bit samples are little-endian: 0x34, 0x12 is 0x1234, and 0x00, 0x80 is -32768.
  audio_test::writeRaw(dir.path("d16.raw"), {0x34, 0x12, 0x00, 0x80});
  struct Case {
    const char* file;
    // Matters for raw files only. m8.wav passes false and is still read as 8 bits.
    bool eightBitRaw;
    int rate, channels;
    std::vector<int16_t> samples;
  } cases[] = {
      {"m8.wav", false, 22050, 1, {-32768, 0, 32512}},
      {"s16.wav", false, 11025, 2, {1000, -1000, 32767, -32768}},
      {"d8.RAW", true, 44100, 1, {-32768, 0, 32512}},
      {"d16.raw", false, 44100, 1, {0x1234, -32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto pcm = decodeSoundFile(dir.path(c.file), RawLayout{c.eightBitRaw}, false);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->rate, c.rate);
    EXPECT_EQ(pcm->channels, c.channels);
    // Fatal on a mismatch, because the loop below indexes the decoded samples by the expected
    // count.
    ASSERT_EQ(pcm->samples.size(), c.samples.size());
    for (size_t i = 0; i < c.samples.size(); ++i) // SDL's 8-bit conversion may round down
      EXPECT_NEAR(pcm->samples[i], c.samples[i], 1) << i;
  }
}

TEST(SoundDecoders, ForcedMonoAveragesTheTwoChannels) {
  ScratchDir dir;
  // Two frames of left and right: (1000 + 3000) / 2 = 2000 and (-200 + 200) / 2 = 0.
  audio_test::writeWav(dir.path("s.wav"), 8000, 2, 16, {1000, 3000, -200, 200});
  auto pcm = decodeSoundFile(dir.path("s.wav"), {}, true);
  ASSERT_NE(pcm, nullptr);
  EXPECT_EQ(pcm->channels, 1);
  EXPECT_EQ(pcm->samples, (std::vector<int16_t>{2000, 0}));
}

// Root mean square of the middle half, where encoder warm-up does not count.
double middleRms(const PcmBuffer& pcm) {
  // Indexes samples by frame number, so the buffer must be mono, and it must not be empty or the
  // division is 0 / 0. With 22050 frames it sums 5512 up to 16537. The result is scaled so that
  // full level is 1.
  size_t n = pcm.frames(), from = n / 4, to = 3 * n / 4;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(pcm.samples[i]) * pcm.samples[i];
  return std::sqrt(sum / double(to - from)) / 32768.0;
}

TEST(SoundDecoders, EncodedTonesDecodeAtTheirRateAndLevel) {
  ScratchDir dir;
  audio_test::writeOggTone(dir.path("tone.ogg"), 44100, 0.5f, 440);
  audio_test::writeMp3Tone(dir.path("tone.mp3"), 22050, 0.5f, 440);
  // Half a second of tone gives half the rate in frames: 44100 / 2 = 22050 and 22050 / 2 = 11025.
  struct Case {
    const char* file;
    int rate;
    size_t frames;
  } cases[] = {{"tone.ogg", 44100, 22050}, {"tone.mp3", 22050, 11025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto pcm = decodeSoundFile(dir.path(c.file), {}, false);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->rate, c.rate);
    EXPECT_EQ(pcm->channels, 1);
    EXPECT_NEAR(double(pcm->frames()), double(c.frames), c.frames * 0.15); // MPEG pads its frames
    // A sine of peak 0.5 has a root mean square of 0.5 / sqrt(2), about 0.354. This catches output
    // that is silent, clipped or wrongly scaled, which the frame count would miss.
    EXPECT_NEAR(middleRms(*pcm), 0.5 / std::sqrt(2.0), 0.05);
  }
}

TEST(SoundDecoders, StreamsReadInBlocksAndRewind) {
  ScratchDir dir;
  audio_test::writeOggTone(dir.path("tone.ogg"), 44100, 0.25f, 440);
  auto decoder = openSoundDecoder(dir.path("tone.ogg"), {});
  ASSERT_NE(decoder, nullptr);
  std::vector<int16_t> first(100), again(100);
  ASSERT_EQ(decoder->read(first.data(), 100), 100u);
  // Four times the length of the tone, so a single read has to deliver all that is left and return
  // the shorter count.
  std::vector<int16_t> rest(44100);
  size_t total = 100 + decoder->read(rest.data(), rest.size());
  // At the end a read gives 0 and not an error; loops that read until 0 depend on it.
  EXPECT_EQ(decoder->read(rest.data(), rest.size()), 0u);
  EXPECT_NEAR(double(total), 11025.0, 1.0);
  // Rewinding is tried after the end was reached, so it must clear the end state as well as move
  // back. The same first 100 samples must follow.
  ASSERT_TRUE(decoder->rewind());
  ASSERT_EQ(decoder->read(again.data(), 100), 100u);
  EXPECT_EQ(first, again);
}

// A long file decodes whole in parts on several threads; the joined parts must
// be what reading it block by block from the start gives, also when a page in
// the middle is damaged or the file is cut short.
TEST(SoundDecoders, WholeVorbisDecodeMatchesReadingInBlocks) {
  ScratchDir dir;
  // Nine seconds at 44100 Hz are 396900 samples, meant to be long enough for the decoding in
  // parts.
  audio_test::writeOggTone(dir.path("long.ogg"), 44100, 9.0f, 440);
  std::string bytes;
  {
    std::ifstream in(dir.path("long.ogg"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string damaged = bytes;
  // Inverting the bits changes each of the eight bytes whatever its value was, so the file is sure
  // to differ. The length stays the same.
  for (size_t i = damaged.size() * 2 / 5; i < damaged.size() * 2 / 5 + 8; ++i) damaged[i] = char(~damaged[i]);
  audio_test::writeBytes(dir.path("damaged.ogg"), damaged);
  audio_test::writeBytes(dir.path("cut.ogg"), bytes.substr(0, bytes.size() * 2 / 3));

  for (const char* f : {"long.ogg", "damaged.ogg", "cut.ogg"}) {
    SCOPED_TRACE(f);
    auto decoder = openSoundDecoder(dir.path(f), {});
    ASSERT_NE(decoder, nullptr);
    std::vector<int16_t> blocks, block(1000);
    // The last block may be short, so only the n samples just read are appended.
    while (size_t n = decoder->read(block.data(), block.size()))
      blocks.insert(blocks.end(), block.begin(), block.begin() + ptrdiff_t(n));
    // Guards against two empty or very short results that would agree trivially. The cut file
    // keeps about six of its nine seconds, so four seconds is a bound that all three files should
    // pass.
    EXPECT_GT(blocks.size(), 44100u * 4);

    auto whole = decodeSoundFile(dir.path(f), {}, false);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->samples.size(), blocks.size());
    // Compared as a bool, so a failure does not print the sample vectors.
    EXPECT_TRUE(whole->samples == blocks);
  }
}

TEST(SoundDecoders, FilesThatAreNoSoundFail) {
  ScratchDir dir;
  std::string wav;
  {
    audio_test::writeWav(dir.path("full.wav"), 8000, 1, 16, audio_test::constant(100, 5));
    std::ifstream in(dir.path("full.wav"), std::ios::binary);
    wav.assign(std::istreambuf_iterator<char>(in), {});
  }
  audio_test::writeBytes(dir.path("cut.wav"), wav.substr(0, 30));            // inside the format chunk
  audio_test::writeBytes(dir.path("text.wav"), "not a sound at all");
  // Begins with the right signature, so the decoder has to look beyond the first four bytes.
  audio_test::writeBytes(dir.path("text.ogg"), "OggS but nothing more");
  // No byte here is 0xFF, with which an MPEG frame header starts, so a search through the whole
  // file finds no frame.
  audio_test::writeBytes(dir.path("text.mp3"), std::string(4000, 'x'));
  audio_test::writeBytes(dir.path("empty.raw"), "");
  audio_test::writeWav(dir.path("none8.wav"), 8000, 1, 8, {}); // data chunks of no bytes
  audio_test::writeWav(dir.path("none16.wav"), 8000, 2, 16, {});
  audio_test::writeBytes(dir.path("song.mid"), "MThd");
  for (const char* f : {"cut.wav", "text.wav", "text.ogg", "text.mp3", "empty.raw", "none8.wav", "none16.wav",
                        "song.mid", "missing.wav"}) {
    SCOPED_TRACE(f);
    // Each failure is a null result, also for missing.wav, which is never written, and for
    // well-formed files without samples, which do not give an empty buffer.
    EXPECT_EQ(decodeSoundFile(dir.path(f), {}, false), nullptr);
  }
}

} // namespace
