// The software mixer: channels with linear-interpolating resampling, the 2D
// balance law, the 3D placement against the listener, streams decoded as they
// play or fed by another thread, and music modules added on top.
#include "platform/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/codecs/audio_music.h"
#include "platform/audio/pcm_feed.h"

namespace platform {

namespace {

constexpr int kMaxFrequency = 16 * kMixerRate;
constexpr double kMaxPitchShift = 8.0;
constexpr float kMinDistance = 1.0f;
constexpr float kMaxDistance = 1e9f;
constexpr float kSpeedOfSound = 340.0f; // metres per second
constexpr size_t kStreamBlock = 4096;   // frames decoded at a time

float dot(const SoundVector& a, const SoundVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SoundVector minus(const SoundVector& a, const SoundVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SoundVector cross(const SoundVector& a, const SoundVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The balance of a kit pan, 0 (left) .. 255 (right). The centre is two values:
// 127, what a centred pan of -1..1 truncates to, and 128, a sample's default
// pan; both are exact, so either plays the same on both sides. Each half spans
// the 127 steps from its centre value to its end.
float panBalance(int pan) { return pan <= 127 ? (pan - 127) / 127.0f : (pan - 128) / 127.0f; }

// Balance -1 (left) .. +1 (right): the far side fades, the near side stays whole.
void balanceGains(float balance, float& left, float& right) {
  left = std::min(1.0f, 1.0f - balance);
  right = std::min(1.0f, 1.0f + balance);
}

constexpr float kSampleScale = 1.0f / 32768.0f;

// Adds n whole source frames, from `src` on, into n output frames: each sample
// to float, then scaled by its side's gain. Mono feeds both sides.
template <int Channels> void addFrames(const int16_t* src, float* out, size_t n, float left, float right) {
  size_t j = 0;
#ifdef __SSE2__
  const __m128 scale = _mm_set1_ps(kSampleScale), gains = _mm_setr_ps(left, right, left, right);
  auto add = [&](float* to, __m128 v) { _mm_storeu_ps(to, _mm_add_ps(_mm_loadu_ps(to), _mm_mul_ps(v, gains))); };
  for (; j + 4 <= n; j += 4) {
    __m128i s;
    if constexpr (Channels == 2) {
      s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j));
    } else {
      __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + j));
      s = _mm_unpacklo_epi16(four, four); // each sample for both sides
    }
    __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16)), scale);
    __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16)), scale);
    add(out + 2 * j, a);
    add(out + 2 * j + 4, b);
  }
#endif
  for (; j < n; ++j) {
    float a = src[Channels * j] * kSampleScale;
    float b = Channels == 2 ? src[Channels * j + 1] * kSampleScale : a;
    out[2 * j] += a * left;
    out[2 * j + 1] += b * right;
  }
}

// Adds output frames from `f` on while the position stays below `limit`, each
// interpolated between source frames i and i + 1 (i the whole part of the
// position) from `src`, whose first frame is `first`. Returns the next frame.
template <int Channels>
int addInterpolated(const int16_t* src, size_t first, double& position, double step, double limit, float* out,
                    int f, int frames, float left, float right) {
  double p = position;
#ifdef __SSE2__
  // Four frames at a time: their positions one after another as below, then
  // the same arithmetic on four (mono) or two (stereo) lanes.
  const __m128 scale = _mm_set1_ps(kSampleScale), gains = _mm_setr_ps(left, right, left, right);
  auto frame = [&](__m128i whole, int lane) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), whole);
    return src + (static_cast<size_t>(lanes[lane]) - first) * Channels;
  };
  auto widen = [&](__m128i sixteen, bool high) { // four 16-bit samples, scaled to float
    __m128i doubled = high ? _mm_unpackhi_epi16(sixteen, sixteen) : _mm_unpacklo_epi16(sixteen, sixteen);
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(doubled, 16)), scale);
  };
  auto lerp = [](__m128 a, __m128 b, __m128 frac) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac)); };
  auto add = [&](float* to, __m128 v) { _mm_storeu_ps(to, _mm_add_ps(_mm_loadu_ps(to), _mm_mul_ps(v, gains))); };
  for (; f + 4 <= frames; f += 4) {
    double p1 = p + step, p2 = p1 + step, p3 = p2 + step;
    if (!(p3 < limit)) break;
    __m128d p01 = _mm_setr_pd(p, p1), p23 = _mm_setr_pd(p2, p3);
    __m128i i01 = _mm_cvttpd_epi32(p01), i23 = _mm_cvttpd_epi32(p23);
    __m128 frac = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(p01, _mm_cvtepi32_pd(i01))),
                                _mm_cvtpd_ps(_mm_sub_pd(p23, _mm_cvtepi32_pd(i23))));
    const int16_t* s[4] = {frame(i01, 0), frame(i01, 1), frame(i23, 0), frame(i23, 1)};
    if constexpr (Channels == 2) {
      // Each frame's pair and the next one in one load; two frames a vector.
      for (int half = 0; half < 2; ++half) {
        __m128i pairs = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s[2 * half])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s[2 * half + 1])));
        __m128 fracs = half ? _mm_unpackhi_ps(frac, frac) : _mm_unpacklo_ps(frac, frac);
        add(out + 2 * f + 4 * half, lerp(widen(pairs, false), widen(pairs, true), fracs));
      }
    } else {
      int32_t ab[4]; // each frame's sample and the next one
      for (int k = 0; k < 4; ++k) std::memcpy(&ab[k], s[k], sizeof ab[k]);
      __m128i both = _mm_setr_epi32(ab[0], ab[1], ab[2], ab[3]);
      __m128 lo = widen(both, false), hi = widen(both, true); // a0 b0 a1 b1, a2 b2 a3 b3
      __m128 v = lerp(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)),
                      frac);
      add(out + 2 * f, _mm_unpacklo_ps(v, v));
      add(out + 2 * f + 4, _mm_unpackhi_ps(v, v));
    }
    p = p3 + step;
  }
#endif
  for (; f < frames && p < limit; ++f) {
    auto i = static_cast<std::ptrdiff_t>(p);
    float frac = static_cast<float>(p - static_cast<double>(i));
    const int16_t* s = src + (static_cast<size_t>(i) - first) * Channels;
    float a0 = s[0] * kSampleScale, b0 = s[Channels] * kSampleScale;
    float a1 = Channels == 2 ? s[1] * kSampleScale : a0, b1 = Channels == 2 ? s[3] * kSampleScale : b0;
    out[2 * f] += (a0 + (b0 - a0) * frac) * left;
    out[2 * f + 1] += (a1 + (b1 - a1) * frac) * right;
    p += step;
  }
  position = p;
  return f;
}

} // namespace

// ---- Stream and song state (touched only under the mixer's lock) -------------------------

// Where a stream's next frame stands.
enum class Reach { kHave, kNotYet, kPast };

// A stream's frames: decoded here as the channel plays (a file stream), or taken
// from a feed that another thread fills (a movie's sound).
struct StreamSource {
  std::unique_ptr<SoundDecoder> decoder;
  std::shared_ptr<PcmFeed> feed;
  size_t width = 1;            // interleaved samples a frame
  std::vector<int16_t> window; // buffered frames, the first of them frame `base`
  size_t base = 0;
  bool ended = false;
  bool fresh = true; // nothing read since open or rewind
  int channel = kNoChannel;

  size_t buffered() const { return window.size() / width; }

  // Reads until frame i is buffered. A feed that has nothing yet is behind, not
  // at its end: kNotYet, and the channel waits for it.
  Reach reach(size_t i) {
    fresh = false;
    while (i >= base + buffered()) {
      if (ended) return Reach::kPast;
      size_t at = window.size();
      window.resize(at + kStreamBlock * width);
      int16_t* into = window.data() + at;
      size_t n = decoder ? decoder->read(into, kStreamBlock) : feed->read(into, kStreamBlock);
      window.resize(at + n * width);
      if (n == 0) {
        if (feed && !feed->drained()) return Reach::kNotYet;
        ended = true;
      }
    }
    return Reach::kHave;
  }

  // Drops what lies well behind frame i.
  void trimBefore(size_t i) {
    if (i < base + 2 * kStreamBlock) return;
    size_t drop = std::min(i - base, buffered());
    window.erase(window.begin(), window.begin() + ptrdiff_t(drop * width));
    base += drop;
  }

  bool restart() {
    if (fresh) return true;
    if (!decoder || !decoder->rewind()) return false;
    window.clear();
    base = 0;
    ended = false;
    fresh = true;
    return true;
  }
};

struct SongState {
  std::unique_ptr<Song> song;
  int volume = 255;
  bool paused = false;
};

struct AudioMixer::Voice {
  bool active = false;
  uint32_t serial = 0;
  std::shared_ptr<const PcmBuffer> pcm;
  std::shared_ptr<StreamSource> stream;
  double position = 0; // in source frames
  int frequency = kMixerRate;
  int volume = 255;
  int pan = 128;
  bool paused = false;
  bool loop = false;
  bool threeD = false;
  SoundVector place, velocity;

  int sourceChannels() const { return pcm ? pcm->channels : int(stream->width); }

  Reach reach(size_t i) {
    if (pcm) return pcm->frames() > 0 && (loop || i < pcm->frames()) ? Reach::kHave : Reach::kPast;
    return stream->reach(i);
  }

  // Frame i of the source as left and right; reach(i) gave kHave.
  void fetch(size_t i, float f[2]) const {
    const int16_t* s;
    if (pcm) {
      s = pcm->samples.data() + (i % pcm->frames()) * pcm->channels;
    } else {
      s = stream->window.data() + (i - stream->base) * stream->width;
    }
    f[0] = s[0] * (1.0f / 32768.0f);
    f[1] = sourceChannels() == 2 ? s[1] * (1.0f / 32768.0f) : f[0];
  }

  void release() {
    active = false;
    pcm.reset();
    stream.reset();
  }

  // Mixes frames from `f` on for as long as they need no care at an edge: every
  // source frame they read is in the sample or the stream's buffered window,
  // and a looping sample's position stays before its loop point. Returns the
  // first frame not mixed; the same sums as frame by frame, in the same order.
  int mixRun(float* out, int f, int frames, double step, float left, float right) {
    const int16_t* src;
    size_t first, end;
    if (pcm) {
      src = pcm->samples.data();
      first = 0;
      end = pcm->frames();
    } else {
      src = stream->window.data();
      first = stream->base;
      end = stream->base + stream->buffered();
    }
    const bool stereo = sourceChannels() == 2;
    if (step == 1.0 && position == std::floor(position)) {
      // Whole frames one after another: interpolation weighs the next frame by 0.
      auto i = static_cast<size_t>(position);
      if (i < first || i >= end) return f;
      size_t n = std::min(static_cast<size_t>(frames - f), end - i);
      const int16_t* from = src + (i - first) * (stereo ? 2 : 1);
      if (stereo) addFrames<2>(from, out + 2 * f, n, left, right);
      else addFrames<1>(from, out + 2 * f, n, left, right);
      position += static_cast<double>(n);
      f += static_cast<int>(n);
    } else {
      if (end < 2 || position < static_cast<double>(first)) return f;
      double limit = static_cast<double>(end - 1);
      f = stereo ? addInterpolated<2>(src, first, position, step, limit, out, f, frames, left, right)
                 : addInterpolated<1>(src, first, position, step, limit, out, f, frames, left, right);
    }
    if (pcm && loop) {
      double n = static_cast<double>(pcm->frames());
      if (position >= n) position = std::fmod(position, n);
    }
    return f;
  }
};

std::unique_ptr<AudioSample> loadSample(const std::string& path, unsigned mode) {
  std::unique_ptr<PcmBuffer> pcm = decodeSoundFile(path, RawLayout{(mode & kSample8Bits) != 0},
                                                   (mode & kSampleForceMono) != 0);
  if (!pcm) return nullptr;
  auto sample = std::make_unique<AudioSample>();
  sample->defaults.frequency = pcm->rate;
  sample->threeD = (mode & kSample3d) != 0;
  sample->loop = (mode & kSampleLoopNormal) != 0;
  sample->pcm = std::move(pcm);
  return sample;
}

AudioStream::AudioStream(AudioMixer& mixer, std::shared_ptr<StreamSource> source)
    : mixer_(mixer), source_(std::move(source)) {}
AudioStream::~AudioStream() { mixer_.stopStream(*this); }

AudioSong::AudioSong(AudioMixer& mixer, std::shared_ptr<SongState> state)
    : mixer_(mixer), state_(std::move(state)) {}
AudioSong::~AudioSong() { mixer_.stopSong(*this); }

AudioMixer::AudioMixer(int rate, int channels)
    : rate_(rate), voices_(static_cast<size_t>(std::clamp(channels, 1, 256))) {}
AudioMixer::~AudioMixer() = default;

int AudioMixer::channelCount() const { return static_cast<int>(voices_.size()); }

// ---- Channels -------------------------------------------------------------------------

// A handle is the voice index in the low 8 bits and the play's serial above them.
AudioMixer::Voice* AudioMixer::voiceOf(int channel) {
  if (channel < 0) return nullptr;
  size_t index = static_cast<size_t>(channel & 0xFF);
  if (index >= voices_.size()) return nullptr;
  Voice& v = voices_[index];
  return v.active && v.serial == static_cast<uint32_t>(channel >> 8) ? &v : nullptr;
}

int AudioMixer::startVoice(std::shared_ptr<const PcmBuffer> pcm, std::shared_ptr<StreamSource> stream,
                           const SampleDefaults& d, bool loop, bool threeD, bool paused) {
  for (size_t i = 0; i < voices_.size(); ++i) {
    Voice& v = voices_[i];
    if (v.active) continue;
    uint32_t serial = (v.serial + 1) & 0x7FFFFF;
    v = Voice{};
    v.serial = serial ? serial : 1;
    v.active = true;
    v.pcm = std::move(pcm);
    v.stream = std::move(stream);
    v.frequency = std::clamp(d.frequency, 0, kMaxFrequency);
    v.volume = std::clamp(d.volume, 0, 255);
    v.pan = std::clamp(d.pan, 0, 255);
    v.loop = loop;
    v.threeD = threeD;
    v.paused = paused;
    return static_cast<int>(i | (v.serial << 8));
  }
  return kNoChannel;
}

int AudioMixer::playSample(const AudioSample& sample, bool paused) {
  std::lock_guard lock(mutex_);
  return startVoice(sample.pcm, nullptr, sample.defaults, sample.loop, sample.threeD, paused);
}

void AudioMixer::stopLocked(int channel) {
  if (Voice* v = voiceOf(channel)) v->release();
}

void AudioMixer::stop(int channel) {
  std::lock_guard lock(mutex_);
  stopLocked(channel);
}

void AudioMixer::setPaused(int channel, bool paused) {
  std::lock_guard lock(mutex_);
  if (Voice* v = voiceOf(channel)) v->paused = paused;
}

void AudioMixer::setFrequency(int channel, int hertz) {
  std::lock_guard lock(mutex_);
  if (Voice* v = voiceOf(channel)) v->frequency = std::clamp(hertz, 0, kMaxFrequency);
}

void AudioMixer::setVolume(int channel, int volume) {
  std::lock_guard lock(mutex_);
  if (Voice* v = voiceOf(channel)) v->volume = std::clamp(volume, 0, 255);
}

void AudioMixer::setPan(int channel, int pan) {
  std::lock_guard lock(mutex_);
  if (Voice* v = voiceOf(channel)) v->pan = std::clamp(pan, 0, 255);
}

bool AudioMixer::isPlaying(int channel) {
  std::lock_guard lock(mutex_);
  return voiceOf(channel) != nullptr;
}

void AudioMixer::set3dAttributes(int channel, const SoundVector& position, const SoundVector& velocity) {
  std::lock_guard lock(mutex_);
  if (Voice* v = voiceOf(channel)) {
    v->place = position;
    v->velocity = velocity;
  }
}

void AudioMixer::stopSample(const AudioSample& sample) {
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_)
    if (v.active && v.pcm && v.pcm == sample.pcm) v.release();
}

// ---- The listener ------------------------------------------------------------------------

void AudioMixer::setListener(const SoundVector& position, const SoundVector& velocity,
                             const SoundVector& forward, const SoundVector& up) {
  std::lock_guard lock(mutex_);
  pending_ = {position, velocity, forward, up};
}

void AudioMixer::update3d() {
  std::lock_guard lock(mutex_);
  listener_ = pending_;
}

void AudioMixer::setRolloffFactor(float rolloff) {
  std::lock_guard lock(mutex_);
  rolloff_ = rolloff;
}

void AudioMixer::setDopplerFactor(float doppler) {
  std::lock_guard lock(mutex_);
  doppler_ = doppler;
}

void AudioMixer::setDistanceFactor(float distance) {
  std::lock_guard lock(mutex_);
  distance_ = distance;
}

// Inverse-distance rolloff beyond the minimum distance, balance from the side of
// the listener the sound is on, and the doppler shift of the two velocities along
// the line between them.
void AudioMixer::placeIn3d(const Voice& v, float& gain, float& balance, double& pitch) const {
  SoundVector d = minus(v.place, listener_.position);
  float distance = std::sqrt(dot(d, d));
  float rolloff = rolloff_ > 0 ? rolloff_ : 0.0f;
  float clamped = std::clamp(distance, kMinDistance, kMaxDistance);
  gain = kMinDistance / (kMinDistance + rolloff * (clamped - kMinDistance));
  balance = 0;
  pitch = 1;
  if (!(distance > 1e-6f)) return;
  SoundVector right = cross(listener_.up, listener_.forward);
  float rightLength = std::sqrt(dot(right, right));
  if (rightLength > 1e-6f) balance = std::clamp(dot(d, right) / (distance * rightLength), -1.0f, 1.0f);
  if (doppler_ > 0 && distance_ > 0) {
    float c = kSpeedOfSound * distance_;
    SoundVector toListener{-d.x / distance, -d.y / distance, -d.z / distance};
    float listenerSpeed = dot(listener_.velocity, toListener);
    float sourceSpeed = dot(v.velocity, toListener);
    double num = std::max(0.0f, c - doppler_ * listenerSpeed);
    double den = std::max(c * 0.01f, c - doppler_ * sourceSpeed);
    pitch = std::min(num / den, kMaxPitchShift);
  }
}

// ---- Mixing ---------------------------------------------------------------------------------

void AudioMixer::mixVoice(Voice& v, float* out, int frames) {
  if (v.paused) return;
  float gain = v.volume / 255.0f, balance, left, right;
  double pitch = 1;
  if (v.threeD) {
    float distanceGain;
    placeIn3d(v, distanceGain, balance, pitch);
    gain *= distanceGain;
  } else {
    balance = panBalance(v.pan);
  }
  balanceGains(balance, left, right);
  left *= gain;
  right *= gain;
  if (!std::isfinite(left) || !std::isfinite(right)) left = right = 0;
  double step = v.frequency * pitch / rate_;
  if (!(step > 0) || !std::isfinite(step)) return;

  for (int f = 0; f < frames; ++f) {
    if (int next = v.mixRun(out, f, frames, step, left, right); next > f) {
      if (v.reach(static_cast<size_t>(v.position)) == Reach::kPast) { // ends with its last frame
        v.release();
        return;
      }
      f = next - 1;
      continue;
    }
    // One frame at an edge: the end or loop point of a sample, or where a
    // stream's buffered frames run out.
    size_t i = static_cast<size_t>(v.position);
    float frac = static_cast<float>(v.position - static_cast<double>(i));
    float a[2], b[2];
    const Reach here = v.reach(i);
    if (here == Reach::kPast) {
      v.release();
      return;
    }
    if (here == Reach::kNotYet) break; // silence until the feed catches up
    v.fetch(i, a);
    if (v.reach(i + 1) == Reach::kHave) {
      v.fetch(i + 1, b);
    } else {
      b[0] = a[0], b[1] = a[1];
    }
    out[2 * f] += (a[0] + (b[0] - a[0]) * frac) * left;
    out[2 * f + 1] += (a[1] + (b[1] - a[1]) * frac) * right;
    v.position += step;
    if (v.pcm && v.loop) {
      double n = static_cast<double>(v.pcm->frames());
      if (v.position >= n) v.position = std::fmod(v.position, n);
    }
    if (v.reach(static_cast<size_t>(v.position)) == Reach::kPast) { // ends with its last frame
      v.release();
      return;
    }
  }
  if (v.stream) v.stream->trimBefore(static_cast<size_t>(v.position));
}

void AudioMixer::mixSong(SongState& s, float* out, int frames) {
  songBuffer_.resize(static_cast<size_t>(frames) * 2);
  s.song->render(songBuffer_.data(), frames);
  float gain = s.volume / (255.0f * 32768.0f);
  for (int i = 0; i < frames * 2; ++i) out[i] += songBuffer_[i] * gain;
}

void AudioMixer::render(float* out, int frames) {
  std::lock_guard lock(mutex_);
  std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
  for (Voice& v : voices_)
    if (v.active) mixVoice(v, out, frames);
  for (auto& s : songs_)
    if (!s->paused) mixSong(*s, out, frames);
  std::erase_if(songs_, [](const std::shared_ptr<SongState>& s) { return !s->song->started(); });
  int i = 0;
#ifdef __SSE2__
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f); // the sums are never NaN
  for (; i + 4 <= frames * 2; i += 4) _mm_storeu_ps(out + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(out + i), lo), hi));
#endif
  for (; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

// ---- Streams ------------------------------------------------------------------------------------

std::unique_ptr<AudioStream> AudioMixer::openStream(const std::string& path, RawLayout raw) {
  std::unique_ptr<SoundDecoder> decoder = openSoundDecoder(path, raw);
  if (!decoder) return nullptr;
  auto source = std::make_shared<StreamSource>();
  source->width = size_t(decoder->channels());
  source->decoder = std::move(decoder);
  return std::unique_ptr<AudioStream>(new AudioStream(*this, std::move(source)));
}

int AudioMixer::playStream(AudioStream& stream) {
  std::lock_guard lock(mutex_);
  StreamSource& s = *stream.source_;
  stopLocked(s.channel);
  s.channel = kNoChannel;
  if (!s.restart()) return kNoChannel;
  SampleDefaults d;
  d.frequency = s.decoder->rate();
  s.channel = startVoice(nullptr, stream.source_, d, false, false, false);
  return s.channel;
}

int AudioMixer::playFeed(std::shared_ptr<PcmFeed> feed, bool paused) {
  if (!feed) return kNoChannel;
  auto source = std::make_shared<StreamSource>();
  source->width = size_t(feed->channels());
  SampleDefaults d;
  d.frequency = feed->rate();
  source->feed = std::move(feed);
  std::lock_guard lock(mutex_);
  return startVoice(nullptr, std::move(source), d, false, false, paused);
}

void AudioMixer::stopStream(AudioStream& stream) {
  std::lock_guard lock(mutex_);
  stopLocked(stream.source_->channel);
  stream.source_->channel = kNoChannel;
}

// ---- Music modules -----------------------------------------------------------------------------

std::unique_ptr<AudioSong> AudioMixer::loadSong(const std::string& path) {
  std::unique_ptr<Song> song = platform::loadSong(path);
  if (!song) return nullptr;
  auto state = std::make_shared<SongState>();
  state->song = std::move(song);
  return std::unique_ptr<AudioSong>(new AudioSong(*this, std::move(state)));
}

void AudioMixer::playSong(AudioSong& song) {
  std::lock_guard lock(mutex_);
  SongState& s = *song.state_;
  s.paused = false;
  if (!s.song->start(rate_)) return;
  if (std::find(songs_.begin(), songs_.end(), song.state_) == songs_.end()) songs_.push_back(song.state_);
}

void AudioMixer::stopSong(AudioSong& song) {
  std::lock_guard lock(mutex_);
  song.state_->song->stop();
  std::erase(songs_, song.state_);
}

void AudioMixer::setSongPaused(AudioSong& song, bool paused) {
  std::lock_guard lock(mutex_);
  song.state_->paused = paused;
}

void AudioMixer::setSongVolume(AudioSong& song, int volume) {
  std::lock_guard lock(mutex_);
  song.state_->volume = std::clamp(volume, 0, 255);
}

bool AudioMixer::isSongPlaying(AudioSong& song) {
  std::lock_guard lock(mutex_);
  return song.state_->song->started();
}

} // namespace platform
