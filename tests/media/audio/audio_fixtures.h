// Sound files the audio tests write for themselves: WAV and raw data with exact
// samples, an Ogg Vorbis and an MP3 tone through the encoders, and a one-note
// four-channel module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace audio_test {

// A fresh directory under the system's temporary one, removed at destruction.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
  std::filesystem::path dir_;
};

// 8-bit data is given as signed values and stored unsigned, as WAV keeps it.
void writeWav(const std::string& path, int rate, int channels, int bits,
              const std::vector<int>& samples);
void writeRaw(const std::string& path, const std::vector<uint8_t>& bytes);
void writeBytes(const std::string& path, const std::string& bytes);
// A sine tone of `frequency` Hz, amplitude 0.5, mono.
void writeOggTone(const std::string& path, int rate, float seconds, float frequency);
void writeMp3Tone(const std::string& path, int rate, float seconds, float frequency);
// A module whose first row plays a looped square wave on channel 1.
void writeModule(const std::string& path);
// A MIDI file holding one organ note for two seconds.
void writeMidi(const std::string& path, int ticksPerBeat = 96);

// `frames` of a constant mono level (0..32767) as 16-bit samples.
std::vector<int> constant(int frames, int level);

} // namespace audio_test
