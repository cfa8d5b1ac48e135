// Songs: music modules through libxmp, MIDI files through WildMidi.
#include "platform/codecs/audio_music.h"

#include <wildmidi_lib.h>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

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
// the file afresh. A pass (the song from its top to its end) of at most a
// second of sound is kept as it was rendered and its repeats are played from
// memory: opening and parsing the file again for every repeat of a song a few
// samples long would cost far more than the sound's own time.
class MidiSong : public Song {
public:
  MidiSong(midi* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~MidiSong() override {
    if (handle_) WildMidi_Close(handle_);
  }

  // Renders at the rate WildMidi was set up with, which is the mixer's.
  bool start(int rate) override {
    started_ = rate == kMidiRate && (kept_ || rewind());
    passAt_ = 0;
    return started_;
  }

  void stop() override { started_ = false; }

  bool render(int16_t* out, int frames) override {
    auto* bytes = reinterpret_cast<int8_t*>(out);
    uint32_t wanted = static_cast<uint32_t>(frames) * 4, done = 0;
    bool rewound = false;
    while (started_ && done < wanted) {
      if (kept_) {
        const size_t n = std::min<size_t>(wanted - done, pass_.size() - passAt_);
        std::memcpy(bytes + done, pass_.data() + passAt_, n);
        done += static_cast<uint32_t>(n);
        passAt_ = (passAt_ + n) % pass_.size();
        continue;
      }
      int n = WildMidi_GetOutput(handle_, bytes + done, wanted - done);
      fresh_ = false;
      if (n > 0) {
        keep(bytes + done, static_cast<size_t>(n));
        done += static_cast<uint32_t>(n);
        rewound = false;
      } else if (n < 0 || rewound) { // nothing to repeat
        stop();
      } else if (!pass_.empty()) {
        kept_ = true; // the whole first pass is in memory
        passAt_ = 0;
      } else if (!rewind()) {
        stop();
      } else {
        rewound = true;
      }
    }
    std::memset(bytes + done, 0, wanted - done);
    return started_;
  }

private:
  static constexpr size_t kKeptPassBytes = size_t(kMidiRate) * 4;

  bool rewind() {
    pass_.clear();
    if (fresh_) return true;
    if (handle_) WildMidi_Close(handle_);
    handle_ = WildMidi_Open(path_.c_str());
    fresh_ = handle_ != nullptr;
    return fresh_;
  }

  // Records the first pass while it fits; a longer song is reopened for
  // every repeat, which costs one parse per pass.
  void keep(const int8_t* bytes, size_t n) {
    if (tooLong_) return;
    if (pass_.size() + n > kKeptPassBytes) {
      tooLong_ = true;
      std::vector<int8_t>().swap(pass_);
      return;
    }
    pass_.insert(pass_.end(), bytes, bytes + n);
  }

  midi* handle_;
  std::string path_;
  bool fresh_ = true;   // nothing rendered since the file was opened
  bool kept_ = false;   // repeats play from pass_
  bool tooLong_ = false; // a pass is longer than is kept
  std::vector<int8_t> pass_;
  size_t passAt_ = 0;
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

// Checks a standard MIDI file before WildMidi reads it, since its parser
// trusts the lengths it reads: the header and every track lie inside the
// file, every event (delta times of at most four bytes, channel messages,
// system exclusive and meta events with their lengths) inside its track, and
// each track ends with its end-of-track event. A RIFF file is checked in its
// "data" chunk.
class MidiCheck {
public:
  MidiCheck(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  bool file() {
    if (left() >= 12 && !std::memcmp(p_, "RIFF", 4) && !std::memcmp(p_ + 8, "RMID", 4)) {
      p_ += 12;
      for (;;) {
        if (left() < 8) return false;
        const bool data = !std::memcmp(p_, "data", 4);
        const uint32_t length = le32(p_ + 4);
        p_ += 8;
        if (length > left()) return false;
        if (data) {
          end_ = p_ + length;
          break;
        }
        p_ += length + (length & 1 && length < left() ? 1 : 0);
      }
    }
    if (left() < 14 || std::memcmp(p_, "MThd", 4)) return false;
    const uint32_t headerLength = be32(p_ + 4);
    const unsigned tracks = unsigned(p_[10]) << 8 | p_[11];
    if (headerLength < 6 || headerLength > left() - 8) return false;
    p_ += 8 + headerLength;
    for (unsigned t = 0; t < tracks; ++t) {
      // Chunks other than tracks are passed over.
      while (left() >= 8 && std::memcmp(p_, "MTrk", 4)) {
        const uint32_t length = be32(p_ + 4);
        if (length > left() - 8) return false;
        p_ += 8 + length;
      }
      if (left() < 8) return false;
      const uint32_t length = be32(p_ + 4);
      if (length > left() - 8) return false;
      if (!track(p_ + 8, p_ + 8 + length)) return false;
      p_ += 8 + length;
    }
    return tracks > 0;
  }

private:
  static uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
  static uint32_t le32(const uint8_t* b) { return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]; }
  size_t left() const { return size_t(end_ - p_); }

  // A variable-length quantity of at most four bytes, inside [q, end).
  static bool quantity(const uint8_t*& q, const uint8_t* end, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (q == end) return false;
      const uint8_t b = *q++;
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }

  static bool track(const uint8_t* q, const uint8_t* end) {
    uint8_t running = 0;
    while (q != end) {
      uint32_t delta = 0, length = 0;
      if (!quantity(q, end, delta) || q == end) return false;
      uint8_t status = *q;
      if (status & 0x80) {
        ++q;
      } else if (!running) {
        return false; // data with no status before it
      } else {
        status = running;
      }
      if (status == 0xFF) {
        if (q == end) return false;
        const uint8_t type = *q++;
        if (!quantity(q, end, length) || length > size_t(end - q)) return false;
        q += length;
        if (type == 0x2F) return q == end; // end of track: nothing may follow
      } else if (status == 0xF0 || status == 0xF7) {
        if (!quantity(q, end, length) || length > size_t(end - q)) return false;
        q += length;
      } else if (status >= 0xF1) {
        return false; // no other system message belongs in a file
      } else {
        const size_t bytes = (status & 0xE0) == 0xC0 ? 1 : 2; // program and pressure take one
        if (bytes > size_t(end - q)) return false;
        q += bytes;
        running = status;
      }
    }
    return false; // no end of track
  }

  const uint8_t* p_;
  const uint8_t* end_;
};

bool wellFormedMidi(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return MidiCheck(bytes.data(), bytes.size()).file();
}

std::unique_ptr<Song> loadMidi(const std::string& path) {
  if (!wellFormedMidi(path) || !acquireMidi()) return nullptr;
  midi* handle = WildMidi_Open(path.c_str());
  if (!handle) return nullptr;
  return std::make_unique<MidiSong>(handle, path);
}

} // namespace

std::unique_ptr<Song> loadSong(const std::string& path) {
  return looksLikeMidi(path) ? loadMidi(path) : loadModule(path);
}

} // namespace platform
