// Sound file decoders: one small class per format behind SoundDecoder, and the
// choice between them by the file's first bytes, then by its extension.
#include "platform/codecs/sound_decoders.h"

#include <SDL.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Clamped to -1..1, scaled by 32767 and truncated; NaN, which only damaged
// data gives, is silence.
int16_t toSample16(float v) {
  if (v != v) return 0;
  v = std::clamp(v, -1.0f, 1.0f);
  return static_cast<int16_t>(v * 32767.0f);
}

// Frames [0, n) of one or two planar channels into interleaved 16-bit samples.
void toSamples16(const float* const* planes, int channels, size_t n, int16_t* out) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
  auto convert = [&](const float* p) {
    __m128 v = _mm_loadu_ps(p);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v)); // NaN to 0
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, lo), hi), scale));
  };
  if (channels == 2) {
    for (; i + 4 <= n; i += 4) {
      __m128i l = convert(planes[0] + i), r = convert(planes[1] + i);
      __m128i frames = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), frames);
    }
  } else {
    for (; i + 8 <= n; i += 8) {
      __m128i frames = _mm_packs_epi32(convert(planes[0] + i), convert(planes[0] + i + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), frames);
    }
  }
#endif
  for (; i < n; ++i)
    for (int c = 0; c < channels; ++c) out[i * channels + c] = toSample16(planes[c][i]);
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
    if (n) std::memcpy(out, pcm_.samples.data() + next_ * channels_, n * channels_ * sizeof(int16_t));
    next_ += n;
    return n;
  }
  bool rewind() override {
    next_ = 0;
    return true;
  }
  void readAll(std::vector<int16_t>& out) override {
    out.insert(out.end(), pcm_.samples.begin() + ptrdiff_t(next_ * channels_), pcm_.samples.end());
    next_ = pcm_.frames();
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
  // A data chunk of no bytes is a sound of no samples.
  std::vector<Uint8> work(static_cast<size_t>(length) * static_cast<size_t>(cvt.len_mult));
  if (length) std::memcpy(work.data(), data, length);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(length);
  const bool convert = cvt.needed && length; // SDL refuses to convert nothing
  if (convert && SDL_ConvertAudio(&cvt) < 0) return nullptr;
  size_t bytes = convert ? static_cast<size_t>(cvt.len_cvt) : length;

  PcmBuffer pcm;
  pcm.rate = spec.freq;
  pcm.channels = channels;
  pcm.samples.resize(bytes / sizeof(int16_t) / channels * channels);
  if (!pcm.samples.empty()) std::memcpy(pcm.samples.data(), work.data(), pcm.samples.size() * sizeof(int16_t));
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
    path_ = path;
    vorbis_info* info = ov_info(&file_, -1);
    if (!info || info->channels < 1 || info->rate <= 0) return false;
    sourceChannels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    channels_ = sourceChannels_ >= 2 ? 2 : 1;
    return true;
  }

  size_t read(int16_t* out, size_t frames) override {
    started_ = true;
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
      writeFrames(pcm, static_cast<size_t>(n), out + done * channels_);
      done += static_cast<size_t>(n);
    }
    return done;
  }

  bool rewind() override {
    if (!ov_seekable(&file_) || ov_pcm_seek(&file_, 0) != 0) return false;
    ended_ = false;
    started_ = false;
    return true;
  }

  void readAll(std::vector<int16_t>& out) override {
    if (!started_ && readInParts(out)) {
      started_ = ended_ = true;
      return;
    }
    SoundDecoder::readAll(out);
  }

private:
  static constexpr size_t kPartFrames = 65536; // the least worth a thread of its own
  static constexpr size_t kMaxParts = 8;

  // A long file of one logical stream decodes as consecutive parts, each on a
  // thread with its own handle seeked to the part's first frame. Vorbis carries
  // no state from one packet to the next beyond the overlap with the previous
  // one, which the seek primes, so the parts join into what one pass gives.
  // False, with `out` as it was, when the file does not qualify or any part
  // meets a hole, an error or a length other than the file's total: the caller
  // then decodes in one pass, which has its own way with damage.
  bool readInParts(std::vector<int16_t>& out) {
    if (!ov_seekable(&file_) || ov_streams(&file_) != 1) return false;
    ogg_int64_t total = ov_pcm_total(&file_, -1);
    struct stat st{};
    // A claimed length far beyond what the file's bytes can hold is damage.
    if (total <= 0 || stat(path_.c_str(), &st) != 0 || total / 1024 > st.st_size) return false;
    if (static_cast<uint64_t>(total) > (out.max_size() - out.size()) / size_t(channels_)) return false;
    size_t frames = static_cast<size_t>(total);
    size_t parts = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxParts,
                                     frames / kPartFrames});
    if (parts < 2) return false;

    size_t base = out.size();
    out.resize(base + frames * size_t(channels_));
    std::vector<char> ok(parts, 0);
    auto decode = [&](size_t k) {
      auto from = static_cast<size_t>(uint64_t(frames) * k / parts);
      auto to = static_cast<size_t>(uint64_t(frames) * (k + 1) / parts);
      ok[k] = decodePart(from, to - from, out.data() + base + from * size_t(channels_), k + 1 == parts);
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1); // so that only starting a thread can fail below
    try {
      for (size_t k = 1; k < parts; ++k) threads.emplace_back(decode, k);
    } catch (const std::system_error&) {
      // Fewer threads than parts: the parts without one fail, and one pass follows.
    }
    decode(0);
    for (std::thread& t : threads) t.join();
    if (threads.size() + 1 == parts && std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; }))
      return true;
    out.resize(base);
    return false;
  }

  // Frames [from, from + count) into `out`; the last part must end the file there.
  bool decodePart(size_t from, size_t count, int16_t* out, bool last) const {
    VorbisDecoder part;
    if (!part.open(path_) || part.sourceChannels_ != sourceChannels_ || part.rate_ != rate_) return false;
    if (from > 0 && ov_pcm_seek(&part.file_, static_cast<ogg_int64_t>(from)) != 0) return false;
    if (ov_pcm_tell(&part.file_) != static_cast<ogg_int64_t>(from)) return false;
    for (size_t done = 0; done < count;) {
      float** pcm = nullptr;
      int section = 0;
      long n = ov_read_float(&part.file_, &pcm, static_cast<int>(std::min<size_t>(count - done, 4096)),
                             &section);
      if (n <= 0 || section != 0) return false;
      part.writeFrames(pcm, static_cast<size_t>(n), out + done * size_t(channels_));
      done += static_cast<size_t>(n);
    }
    if (!last) return true;
    float** pcm = nullptr;
    int section = 0;
    return ov_read_float(&part.file_, &pcm, 1, &section) == 0;
  }

  void writeFrames(float** pcm, size_t n, int16_t* out) const {
    if (sourceChannels_ <= 2) {
      toSamples16(pcm, channels_, n, out);
      return;
    }
    for (size_t i = 0; i < n; ++i) writeFrame(pcm, i, out + i * size_t(channels_));
  }

  // More than two channels: even source channels go left, odd ones right.
  void writeFrame(float** pcm, size_t i, int16_t* out) const {
    float sum[2] = {0, 0};
    for (int c = 0; c < sourceChannels_; ++c) sum[c & 1] += pcm[c][i];
    int odd = sourceChannels_ / 2, even = sourceChannels_ - odd;
    out[0] = toSample16(sum[0] / static_cast<float>(even));
    out[1] = toSample16(sum[1] / static_cast<float>(odd));
  }

  OggVorbis_File file_{};
  std::string path_;
  bool open_ = false;
  bool ended_ = false;
  bool started_ = false; // a frame has been read since open or rewind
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

void SoundDecoder::readAll(std::vector<int16_t>& out) {
  constexpr size_t kBlock = 4096;
  const size_t width = static_cast<size_t>(channels_);
  for (;;) {
    size_t at = out.size();
    out.resize(at + kBlock * width);
    size_t n = read(out.data() + at, kBlock);
    out.resize(at + n * width);
    if (n == 0) break;
  }
}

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
  decoder->readAll(pcm->samples);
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
