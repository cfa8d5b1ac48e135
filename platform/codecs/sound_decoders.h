// Sound files into 16-bit PCM: .wav (through SDL's RIFF reader), .ogg (Ogg
// Vorbis through libvorbisfile), .mp3 and .mp2 (libmpg123) and headerless .raw
// data. Samples decode whole; music streams read a decoder block by block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Decoded sound: interleaved signed 16-bit frames of one or two channels.
struct PcmBuffer {
  int rate = 44100;
  int channels = 1;
  std::vector<int16_t> samples;

  size_t frames() const { return samples.size() / static_cast<size_t>(channels); }
};

// How a headerless .raw file is laid out: signed, mono, 44100 Hz, 8 or 16 bits
// (16-bit data little-endian).
struct RawLayout {
  bool eightBits = false;
};

class SoundDecoder {
public:
  virtual ~SoundDecoder() = default;

  int rate() const { return rate_; }
  int channels() const { return channels_; } // 1 or 2

  // Reads at most `frames` interleaved frames; fewer only at the end, 0 after it.
  virtual size_t read(int16_t* out, size_t frames) = 0;
  // Back to the first frame; false when the file cannot seek.
  virtual bool rewind() = 0;
  // Appends every frame from here to the end, as read() would give them.
  virtual void readAll(std::vector<int16_t>& out);

protected:
  int rate_ = 44100;
  int channels_ = 1;
};

// Opens a sound file, recognised by its content and then by its extension
// (".raw" for raw data, in any letter case). Null when it is no sound this
// layer reads or when it is malformed.
std::unique_ptr<SoundDecoder> openSoundDecoder(const std::string& path, RawLayout raw);

// Decodes a whole file; forceMono mixes stereo down to one channel. Null on failure
// and for a file without a single frame.
std::unique_ptr<PcmBuffer> decodeSoundFile(const std::string& path, RawLayout raw, bool forceMono);

} // namespace platform
