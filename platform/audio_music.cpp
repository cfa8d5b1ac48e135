// Songs: music modules through libxmp, MIDI files through WildMidi.
#include "platform/audio_music.h"

#include <wildmidi_lib.h>
#include <xmp.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kMidiPatches = "/etc/wildmidi/wildmidi.cfg";
constexpr int kMidiRate = 44100;

void silence(int16_t* out, int frames) { std::memset(out, 0, static_cast<size_t>(frames) * 4); }

// ---- Modules -----------------------------------------------------------------------

class ModuleSong : public Song {
public:
  explicit ModuleSong(xmp_context c) : context_(c) {}
  ~ModuleSong() override {
    stop();
    xmp_release_module(context_);
    xmp_free_context(context_);
  }

  bool start(int rate) override {
    stop();
    started_ = xmp_start_player(context_, rate, 0) == 0;
    return started_;
  }

  void stop() override {
    if (!started_) return;
    xmp_end_player(context_);
    started_ = false;
  }

  bool render(int16_t* out, int frames) override {
    // Loop count 0: the song repeats from its restart position without end.
    if (started_ && xmp_play_buffer(context_, out, frames * 4, 0) == 0) return true;
    silence(out, frames);
    stop();
    return false;
  }

private:
  xmp_context context_;
};

std::unique_ptr<Song> loadModule(const std::string& path) {
  xmp_context c = xmp_create_context();
  if (!c) return nullptr;
  if (xmp_load_module(c, path.c_str()) != 0) {
    xmp_free_context(c);
    return nullptr;
  }
  return std::make_unique<ModuleSong>(c);
}

// ---- MIDI -------------------------------------------------------------------------------

// WildMidi is initialised for the first song and stays up for the rest of the
// process: after a shutdown, its next one frees the patch tables a second time.
bool acquireMidi() {
  static const bool ready = WildMidi_Init(kMidiPatches, kMidiRate, 0) == 0;
  return ready;
}

// A seek back to the top drops the events at the top, so playing again opens
// the file afresh.
class MidiSong : public Song {
public:
  MidiSong(midi* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~MidiSong() override {
    if (handle_) WildMidi_Close(handle_);
  }

  // Renders at the rate WildMidi was set up with, which is the mixer's.
  bool start(int rate) override {
    started_ = rate == kMidiRate && rewind();
    return started_;
  }

  void stop() override { started_ = false; }

  bool render(int16_t* out, int frames) override {
    auto* bytes = reinterpret_cast<int8_t*>(out);
    uint32_t wanted = static_cast<uint32_t>(frames) * 4, done = 0;
    bool rewound = false;
    while (started_ && done < wanted) {
      int n = WildMidi_GetOutput(handle_, bytes + done, wanted - done);
      fresh_ = false;
      if (n > 0) {
        done += static_cast<uint32_t>(n);
        rewound = false;
      } else if (n < 0 || rewound || !rewind()) { // nothing to repeat
        stop();
      } else {
        rewound = true;
      }
    }
    std::memset(bytes + done, 0, wanted - done);
    return started_;
  }

private:
  bool rewind() {
    if (fresh_) return true;
    if (handle_) WildMidi_Close(handle_);
    handle_ = WildMidi_Open(path_.c_str());
    fresh_ = handle_ != nullptr;
    return fresh_;
  }

  midi* handle_;
  std::string path_;
  bool fresh_ = true; // nothing rendered since the file was opened
};

bool looksLikeMidi(const std::string& path) {
  unsigned char head[12] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n >= 4 && !std::memcmp(head, "MThd", 4)) return true;
  return n >= 12 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "RMID", 4);
}

std::unique_ptr<Song> loadMidi(const std::string& path) {
  if (!acquireMidi()) return nullptr;
  midi* handle = WildMidi_Open(path.c_str());
  if (!handle) return nullptr;
  return std::make_unique<MidiSong>(handle, path);
}

} // namespace

std::unique_ptr<Song> loadSong(const std::string& path) {
  return looksLikeMidi(path) ? loadMidi(path) : loadModule(path);
}

} // namespace platform
