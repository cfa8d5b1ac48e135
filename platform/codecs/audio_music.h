// Songs rendered at the mixer's rate: music modules (MOD, S3M, XM, IT and the
// other tracker formats libxmp reads) and standard MIDI files (through WildMidi
// with the system's instrument patches, /etc/wildmidi/wildmidi.cfg). A song
// plays from the top each time it starts and repeats when it reaches its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Song {
public:
  virtual ~Song() = default;
  // Begins at the top; false when the player cannot start.
  virtual bool start(int rate) = 0;
  virtual void stop() = 0;
  bool started() const { return started_; }
  // Fills `frames` interleaved stereo frames; false (and silence) when not
  // started or when the player stopped.
  virtual bool render(int16_t* out, int frames) = 0;

protected:
  bool started_ = false;
};

// Null when the file is no song either player reads (or, for MIDI, when the
// instrument patches are missing).
std::unique_ptr<Song> loadSong(const std::string& path);

} // namespace platform
