// Sound file decoders: one small class per format behind SoundDecoder, and the
// choice between them by the file's first bytes, then by its extension.
#include "platform/codecs/sound_decoders.h"

#include <SDL.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

int16_t toSample16(float v) {
  v = std::clamp(v, -1.0f, 1.0f);
  return static_cast<int16_t>(v * 32767.0f);
}

std::string lowerExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// ---- Decoded data in memory (WAV) ------------------------------------------------

class MemoryDecoder : public SoundDecoder {
public:
  explicit MemoryDecoder(PcmBuffer pcm) : pcm_(std::move(pcm)) {
    rate_ = pcm_.rate;
    channels_ = pcm_.channels;
  }
  size_t read(int16_t* out, size_t frames) override {
    size_t n = std::min(frames, pcm_.frames() - next_);
    std::memcpy(out, pcm_.samples.data() + next_ * channels_, n * channels_ * sizeof(int16_t));
    next_ += n;
    return n;
  }
  bool rewind() override {
    next_ = 0;
    return true;
  }

private:
  PcmBuffer pcm_;
  size_t next_ = 0;
};

// Any RIFF WAVE that SDL reads (PCM of 8 to 32 bits, float, ADPCM, a-law,
// mu-law), converted to 16 bits; more than two channels are mixed down to two.
std::unique_ptr<SoundDecoder> openWav(const std::string& path) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (!file) return nullptr;
  SDL_AudioSpec spec;
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(file, 1, &spec, &data, &length)) return nullptr;
  std::unique_ptr<Uint8, decltype(&SDL_FreeWAV)> owned(data, &SDL_FreeWAV);
  if (spec.channels < 1 || spec.freq <= 0) return nullptr;

  int channels = spec.channels >= 2 ? 2 : 1;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                        static_cast<Uint8>(channels), spec.freq) < 0)
    return nullptr;
  std::vector<Uint8> work(static_cast<size_t>(length) * static_cast<size_t>(cvt.len_mult));
  std::memcpy(work.data(), data, length);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(length);
  if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return nullptr;
  size_t bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : length;

  PcmBuffer pcm;
  pcm.rate = spec.freq;
  pcm.channels = channels;
  pcm.samples.resize(bytes / sizeof(int16_t) / channels * channels);
  std::memcpy(pcm.samples.data(), work.data(), pcm.samples.size() * sizeof(int16_t));
  return std::make_unique<MemoryDecoder>(std::move(pcm));
}

// ---- Ogg Vorbis --------------------------------------------------------------------

class VorbisDecoder : public SoundDecoder {
public:
  ~VorbisDecoder() override {
    if (open_) ov_clear(&file_);
  }

  bool open(const std::string& path) {
    if (ov_fopen(path.c_str(), &file_) != 0) return false;
    open_ = true;
    vorbis_info* info = ov_info(&file_, -1);
    if (!info || info->channels < 1 || info->rate <= 0) return false;
    sourceChannels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    channels_ = sourceChannels_ >= 2 ? 2 : 1;
    return true;
  }

  size_t read(int16_t* out, size_t frames) override {
    size_t done = 0;
    while (done < frames && !ended_) {
      float** pcm = nullptr;
      int section = 0;
      long n = ov_read_float(&file_, &pcm, static_cast<int>(std::min<size_t>(frames - done, 4096)),
                             &section);
      if (n == OV_HOLE) continue;
      vorbis_info* info = n > 0 ? ov_info(&file_, section) : nullptr;
      // A chained stream whose layout changes ends here.
      if (n <= 0 || !info || info->channels != sourceChannels_) {
        ended_ = true;
        break;
      }
      for (long i = 0; i < n; ++i) writeFrame(pcm, i, out + (done + i) * channels_);
      done += static_cast<size_t>(n);
    }
    return done;
  }

  bool rewind() override {
    if (!ov_seekable(&file_) || ov_pcm_seek(&file_, 0) != 0) return false;
    ended_ = false;
    return true;
  }

private:
  // Even source channels go left, odd ones right.
  void writeFrame(float** pcm, long i, int16_t* out) const {
    if (sourceChannels_ <= 2) {
      for (int c = 0; c < channels_; ++c) out[c] = toSample16(pcm[c][i]);
      return;
    }
    float sum[2] = {0, 0};
    for (int c = 0; c < sourceChannels_; ++c) sum[c & 1] += pcm[c][i];
    int odd = sourceChannels_ / 2, even = sourceChannels_ - odd;
    out[0] = toSample16(sum[0] / static_cast<float>(even));
    out[1] = toSample16(sum[1] / static_cast<float>(odd));
  }

  OggVorbis_File file_{};
  bool open_ = false;
  bool ended_ = false;
  int sourceChannels_ = 1;
};

// ---- MPEG audio layers 1 to 3 ---------------------------------------------------------

class MpegDecoder : public SoundDecoder {
public:
  ~MpegDecoder() override {
    if (handle_) {
      mpg123_close(handle_);
      mpg123_delete(handle_);
    }
  }

  bool open(const std::string& path) {
    int error = 0;
    handle_ = mpg123_new(nullptr, &error);
    if (!handle_) return false;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Always 16-bit signed, at whatever rate and channel count the file has.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
      mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle_, path.c_str()) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16) return false;
    mpg123_format_none(handle_);
    mpg123_format(handle_, rate, channels, encoding); // the layout stays as it began
    rate_ = static_cast<int>(rate);
    channels_ = channels;
    return true;
  }

  size_t read(int16_t* out, size_t frames) override {
    size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(channels_);
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    size_t done = 0, wanted = frames * frameBytes;
    while (done < wanted && !ended_) {
      size_t got = 0;
      int status = mpg123_read(handle_, bytes + done, wanted - done, &got);
      done += got;
      if (status == MPG123_NEW_FORMAT) continue;
      if (status != MPG123_OK) ended_ = true;
      else if (got == 0) ended_ = true;
    }
    return done / frameBytes;
  }

  bool rewind() override {
    if (mpg123_seek(handle_, 0, SEEK_SET) < 0) return false;
    ended_ = false;
    return true;
  }

private:
  mpg123_handle* handle_ = nullptr;
  bool ended_ = false;
};

// ---- Headerless data -------------------------------------------------------------------

class RawDecoder : public SoundDecoder {
public:
  ~RawDecoder() override {
    if (file_) std::fclose(file_);
  }

  bool open(const std::string& path, RawLayout layout) {
    file_ = std::fopen(path.c_str(), "rb");
    eightBits_ = layout.eightBits;
    return file_ != nullptr;
  }

  size_t read(int16_t* out, size_t frames) override {
    unsigned char block[4096];
    size_t width = eightBits_ ? 1 : 2, done = 0;
    while (done < frames) {
      size_t n = std::fread(block, width, std::min(frames - done, sizeof block / width), file_);
      if (n == 0) break;
      for (size_t i = 0; i < n; ++i) {
        out[done + i] = eightBits_ ? static_cast<int16_t>(static_cast<int8_t>(block[i]) * 256)
                                   : static_cast<int16_t>(block[2 * i] | (block[2 * i + 1] << 8));
      }
      done += n;
    }
    return done;
  }

  bool rewind() override { return std::fseek(file_, 0, SEEK_SET) == 0; }

private:
  std::FILE* file_ = nullptr;
  bool eightBits_ = false;
};

template <typename D, typename... A> std::unique_ptr<SoundDecoder> openWith(A&&... args) {
  auto d = std::make_unique<D>();
  if (!d->open(std::forward<A>(args)...)) return nullptr;
  return d;
}

enum class Kind { None, Wav, Vorbis, Mpeg, Raw };

Kind recognise(const std::string& path) {
  unsigned char head[12] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Kind::None;
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n >= 12 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4)) return Kind::Wav;
  if (n >= 4 && !std::memcmp(head, "OggS", 4)) return Kind::Vorbis;
  if (n >= 3 && !std::memcmp(head, "ID3", 3)) return Kind::Mpeg;
  if (n >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0) return Kind::Mpeg;
  std::string ext = lowerExtension(path);
  if (ext == ".raw") return Kind::Raw;
  if (ext == ".mp3" || ext == ".mp2" || ext == ".mp1") return Kind::Mpeg;
  return Kind::None;
}

} // namespace

std::unique_ptr<SoundDecoder> openSoundDecoder(const std::string& path, RawLayout raw) {
  switch (recognise(path)) {
  case Kind::Wav: return openWav(path);
  case Kind::Vorbis: return openWith<VorbisDecoder>(path);
  case Kind::Mpeg: return openWith<MpegDecoder>(path);
  case Kind::Raw: return openWith<RawDecoder>(path, raw);
  case Kind::None: break;
  }
  return nullptr;
}

std::unique_ptr<PcmBuffer> decodeSoundFile(const std::string& path, RawLayout raw, bool forceMono) {
  std::unique_ptr<SoundDecoder> decoder = openSoundDecoder(path, raw);
  if (!decoder) return nullptr;
  auto pcm = std::make_unique<PcmBuffer>();
  pcm->rate = decoder->rate();
  pcm->channels = decoder->channels();
  constexpr size_t kBlock = 4096;
  for (;;) {
    size_t at = pcm->samples.size();
    pcm->samples.resize(at + kBlock * pcm->channels);
    size_t n = decoder->read(pcm->samples.data() + at, kBlock);
    pcm->samples.resize(at + n * pcm->channels);
    if (n == 0) break;
  }
  if (pcm->samples.empty()) return nullptr;
  if (forceMono && pcm->channels == 2) {
    size_t frames = pcm->frames();
    for (size_t i = 0; i < frames; ++i)
      pcm->samples[i] = static_cast<int16_t>((pcm->samples[2 * i] + pcm->samples[2 * i + 1]) / 2);
    pcm->samples.resize(frames);
    pcm->channels = 1;
  }
  pcm->samples.shrink_to_fit();
  return pcm;
}

} // namespace platform
