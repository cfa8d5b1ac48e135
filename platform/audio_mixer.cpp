// The software mixer: channels with linear-interpolating resampling, the 2D
// balance law, the 3D placement against the listener, streams decoded as they
// play or fed by another thread, and music modules added on top.
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>

#include "platform/audio_music.h"
#include "platform/pcm_feed.h"

namespace platform {

namespace {

// 705600 Hz. With the pitch limit of 8 on top, a voice mixed at 44100 Hz steps at most 128 source
// frames per output frame.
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
  // A balance of 0.5 gives left 0.5 and right 1; at 0 both stay 1, so no balance lifts a side
  // above full gain.
  left = std::min(1.0f, 1.0f - balance);
  right = std::min(1.0f, 1.0f + balance);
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
  // Goes up as old frames are trimmed, so frame i sits at (i - base) * width in the window.
  size_t base = 0;
  bool ended = false;
  bool fresh = true; // nothing read since open or rewind
  // The handle of the latest play. It may be stale once that play has ended, which voiceOf
  // rejects, so stopping through it cannot hit another sound in the same slot.
  int channel = kNoChannel;

  size_t buffered() const { return window.size() / width; }

  // Reads until frame i is buffered. A feed that has nothing yet is behind, not
  // at its end: kNotYet, and the channel waits for it.
  Reach reach(size_t i) {
    fresh = false;
    // Each pass adds up to one block, so a far jump in position may take several reads.
    while (i >= base + buffered()) {
      if (ended) return Reach::kPast;
      size_t at = window.size();
      // The window grows by a full block first and is cut back to what the read gave. The write
      // pointer is taken after the resize because growing can move the storage.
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
    // Trimming waits until i is 8192 frames past base, so the erase, which shifts all later
    // samples, is not paid on every render. With base 0, i 9000 and 12288 frames buffered, 9000
    // are dropped and base becomes 9000. A fast voice can stand beyond the buffered frames, hence
    // the min.
    if (i < base + 2 * kStreamBlock) return;
    size_t drop = std::min(i - base, buffered());
    window.erase(window.begin(), window.begin() + ptrdiff_t(drop * width));
    base += drop;
  }

  // Makes frame 0 the next one read. An untouched source needs no rewind; a feed that has been
  // read from cannot go back, so it fails. On failure the window and base keep their values.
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

// Shared by the AudioSong and, while it is listed there, the mixer's songs_; volume and pause live
// here, so they carry over between renders.
struct SongState {
  std::unique_ptr<Song> song;
  int volume = 255;
  bool paused = false;
};

// One channel slot. While active it holds either pcm or stream, and the code tells the two apart
// by whether pcm is set. The serial survives release(), so the next play can take a different one
// and old handles stop matching.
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
    // A looping buffer has a frame at any index, since fetch wraps it. The test for zero frames
    // keeps an empty loop from reaching the modulo by zero there.
    if (pcm) return pcm->frames() > 0 && (loop || i < pcm->frames()) ? Reach::kHave : Reach::kPast;
    return stream->reach(i);
  }

  // Frame i of the source as left and right; reach(i) gave kHave.
  void fetch(size_t i, float f[2]) const {
    const int16_t* s;
    if (pcm) {
      s = pcm->samples.data() + (i % pcm->frames()) * pcm->channels;
    } else {
      // Needs i at or after base. This holds because trimBefore drops nothing from the current
      // position on, and within a play the position of a stream only goes up.
      s = stream->window.data() + (i - stream->base) * stream->width;
    }
    // Scales 16-bit samples to -1 up to just under 1. A source that is not stereo plays its first
    // sample on both sides.
    f[0] = s[0] * (1.0f / 32768.0f);
    f[1] = sourceChannels() == 2 ? s[1] * (1.0f / 32768.0f) : f[0];
  }

  void release() {
    active = false;
    pcm.reset();
    stream.reset();
  }
};

std::unique_ptr<AudioSample> loadSample(const std::string& path, unsigned mode) {
  std::unique_ptr<PcmBuffer> pcm = decodeSoundFile(path, RawLayout{(mode & kSample8Bits) != 0},
                                                   (mode & kSampleForceMono) != 0);
  if (!pcm) return nullptr;
  auto sample = std::make_unique<AudioSample>();
  // The rate is read before pcm is moved into the sample below.
  sample->defaults.frequency = pcm->rate;
  sample->threeD = (mode & kSample3d) != 0;
  sample->loop = (mode & kSampleLoopNormal) != 0;
  sample->pcm = std::move(pcm);
  return sample;
}

AudioStream::AudioStream(AudioMixer& mixer, std::shared_ptr<StreamSource> source)
    : mixer_(mixer), source_(std::move(source)) {}
// Goes back through the mixer reference, so the mixer must outlive its streams.
AudioStream::~AudioStream() { mixer_.stopStream(*this); }

AudioSong::AudioSong(AudioMixer& mixer, std::shared_ptr<SongState> state)
    : mixer_(mixer), state_(std::move(state)) {}
// As with streams, the mixer must still exist when a song is freed.
AudioSong::~AudioSong() { mixer_.stopSong(*this); }

// At most 256 voices, as many as the 8 index bits of a handle can name. The vector keeps its size
// from here on, so Voice pointers stay valid.
AudioMixer::AudioMixer(int rate, int channels)
    : rate_(rate), voices_(static_cast<size_t>(std::clamp(channels, 1, 256))) {}
AudioMixer::~AudioMixer() = default;

int AudioMixer::channelCount() const { return static_cast<int>(voices_.size()); }

// ---- Channels -------------------------------------------------------------------------

// A handle is the voice index in the low 8 bits and the play's serial above them.
AudioMixer::Voice* AudioMixer::voiceOf(int channel) {
  if (channel < 0) return nullptr;
  // Handle 259 is index 3, serial 1. Once slot 3 is played again with serial 2, 259 finds nothing.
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
    // 23 bits, so that the serial shifted left by 8 still fits a positive int and a handle cannot
    // be mistaken for kNoChannel. After 0x7FFFFF the serial wraps to 1, skipping 0.
    uint32_t serial = (v.serial + 1) & 0x7FFFFF;
    // Clears position, placement and all else left by the previous play; the serial has to be put
    // back afterwards.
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

// For callers that already hold mutex_, which is not recursive: calling stop() from them would
// lock it twice.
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
  // Matches by the shared buffer, so another sample holding the same buffer is stopped too. Stream
  // voices have no pcm and are passed over.
  for (Voice& v : voices_)
    if (v.active && v.pcm && v.pcm == sample.pcm) v.release();
}

// ---- The listener ------------------------------------------------------------------------

void AudioMixer::setListener(const SoundVector& position, const SoundVector& velocity,
                             const SoundVector& forward, const SoundVector& up) {
  std::lock_guard lock(mutex_);
  // Held back until update3d, so a render in between still hears the old listener as a whole.
  pending_ = {position, velocity, forward, up};
}

void AudioMixer::update3d() {
  std::lock_guard lock(mutex_);
  listener_ = pending_;
}

void AudioMixer::setRolloffFactor(float rolloff) {
  // Unlike the listener's attributes, the three factors apply from the next render without
  // update3d.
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
  // With rolloff 1, a distance of 5 gives 1 / (1 + 4) = 0.2. Anything nearer than the minimum
  // distance counts as being at it, so the gain does not exceed 1.
  gain = kMinDistance / (kMinDistance + rolloff * (clamped - kMinDistance));
  balance = 0;
  pitch = 1;
  // A sound at the listener's own spot has no direction: it stays centred and unshifted, and the
  // divisions by distance below are avoided. Written as a negation so that NaN returns here too.
  if (!(distance > 1e-6f)) return;
  // The default up (0,1,0) and forward (0,0,1) give (1,0,0), so +x is to the right. The order of
  // the operands decides the side.
  SoundVector right = cross(listener_.up, listener_.forward);
  float rightLength = std::sqrt(dot(right, right));
  // The cosine of the angle to the right axis: 1 fully right, 0 ahead or behind. When up and
  // forward are parallel there is no right axis and the sound stays centred.
  if (rightLength > 1e-6f) balance = std::clamp(dot(d, right) / (distance * rightLength), -1.0f, 1.0f);
  if (doppler_ > 0 && distance_ > 0) {
    float c = kSpeedOfSound * distance_;
    SoundVector toListener{-d.x / distance, -d.y / distance, -d.z / distance};
    float listenerSpeed = dot(listener_.velocity, toListener);
    float sourceSpeed = dot(v.velocity, toListener);
    // Speeds are positive along the line from source to listener, so a source coming nearer raises
    // the pitch and a listener moving away lowers it. At c = 340 and doppler 1, a source
    // approaching at 34 gives 340 / 306, about 1.11. The floor of 0 stops a listener faster than
    // sound from turning the pitch negative.
    double num = std::max(0.0f, c - doppler_ * listenerSpeed);
    // Kept at 1% of c or more, so a source at or above the speed of sound cannot make the divisor
    // zero or negative; the pitch limit then caps the result.
    double den = std::max(c * 0.01f, c - doppler_ * sourceSpeed);
    pitch = std::min(num / den, kMaxPitchShift);
  }
}

// ---- Mixing ---------------------------------------------------------------------------------

void AudioMixer::mixVoice(Voice& v, float* out, int frames) {
  // A paused voice keeps its slot and position, and takes nothing from its stream or feed.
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
  // Extreme positions or factors can yield NaN or infinity, which would spoil the whole mix once
  // added. The voice goes silent instead but still advances.
  if (!std::isfinite(left) || !std::isfinite(right)) left = right = 0;
  // Source frames per output frame: 22050 Hz at a 44100 Hz output gives 0.5. A step of 0 leaves
  // the voice active and standing still.
  double step = v.frequency * pitch / rate_;
  if (!(step > 0) || !std::isfinite(step)) return;

  for (int f = 0; f < frames; ++f) {
    size_t i = static_cast<size_t>(v.position);
    float frac = static_cast<float>(v.position - static_cast<double>(i));
    float a[2], b[2];
    const Reach here = v.reach(i);
    // Catches a source with no frame to give, such as an empty file, before anything is added.
    if (here == Reach::kPast) {
      v.release();
      return;
    }
    if (here == Reach::kNotYet) break; // silence until the feed catches up
    v.fetch(i, a);
    // At the last frame, or when a feed has not delivered the next one, the current frame is held
    // in place of a neighbour. In a loop the neighbour of the last frame is frame 0, so the seam
    // is interpolated too.
    if (v.reach(i + 1) == Reach::kHave) {
      v.fetch(i + 1, b);
    } else {
      b[0] = a[0], b[1] = a[1];
    }
    // At position 2.25 this is frame 2 plus a quarter of the way to frame 3. It adds to the buffer
    // because other voices share it.
    out[2 * f] += (a[0] + (b[0] - a[0]) * frac) * left;
    out[2 * f + 1] += (a[1] + (b[1] - a[1]) * frac) * right;
    v.position += step;
    if (v.pcm && v.loop) {
      double n = static_cast<double>(v.pcm->frames());
      // Keeps the fraction, so 100.5 in a 100-frame loop becomes 0.5. fmod also copes with a step
      // longer than the whole loop.
      if (v.position >= n) v.position = std::fmod(v.position, n);
    }
    // Checked here rather than at the next frame, so isPlaying turns false after the render that
    // played the end, even if that frame was the last of the block.
    if (v.reach(static_cast<size_t>(v.position)) == Reach::kPast) { // ends with its last frame
      v.release();
      return;
    }
  }
  if (v.stream) v.stream->trimBefore(static_cast<size_t>(v.position));
}

void AudioMixer::mixSong(SongState& s, float* out, int frames) {
  songBuffer_.resize(static_cast<size_t>(frames) * 2);
  // The song is rendered even at volume 0, so it keeps its place in time.
  s.song->render(songBuffer_.data(), frames);
  // One factor for both the volume and the 16-bit range.
  float gain = s.volume / (255.0f * 32768.0f);
  for (int i = 0; i < frames * 2; ++i) out[i] += songBuffer_[i] * gain;
}

void AudioMixer::render(float* out, int frames) {
  // Held for the whole mix, stream decoding included, so other calls wait until the block is done.
  std::lock_guard lock(mutex_);
  std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
  for (Voice& v : voices_)
    if (v.active) mixVoice(v, out, frames);
  for (auto& s : songs_)
    if (!s->paused) mixSong(*s, out, frames);
  // Drops songs that came to their end. The AudioSong keeps its own reference to the state and can
  // be played again.
  std::erase_if(songs_, [](const std::shared_ptr<SongState>& s) { return !s->song->started(); });
  // Limits the finished sum, not each part: two voices at 0.8 add up to 1.6 and come out as 1.
  for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

// ---- Streams ------------------------------------------------------------------------------------

std::unique_ptr<AudioStream> AudioMixer::openStream(const std::string& path, RawLayout raw) {
  std::unique_ptr<SoundDecoder> decoder = openSoundDecoder(path, raw);
  if (!decoder) return nullptr;
  auto source = std::make_shared<StreamSource>();
  // Read before the decoder is moved into the source.
  source->width = size_t(decoder->channels());
  source->decoder = std::move(decoder);
  // The constructor is private and open to the mixer as a friend; make_unique could not call it.
  return std::unique_ptr<AudioStream>(new AudioStream(*this, std::move(source)));
}

int AudioMixer::playStream(AudioStream& stream) {
  std::lock_guard lock(mutex_);
  StreamSource& s = *stream.source_;
  // The old voice must go before the rewind, since it reads the same source and its position would
  // no longer fit the cleared window. This also frees its slot for the new play.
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
  // Moved last, after the channels and rate are read. The voice becomes the sole owner of this
  // source, so the returned handle is the way to stop it.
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
  // The platform:: prefix is needed: a plain loadSong would find this member function and call
  // itself.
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
  // Replaying a listed song must not add it twice, or it would be rendered twice per block and run
  // at double speed.
  if (std::find(songs_.begin(), songs_.end(), song.state_) == songs_.end()) songs_.push_back(song.state_);
}

void AudioMixer::stopSong(AudioSong& song) {
  std::lock_guard lock(mutex_);
  song.state_->song->stop();
  // Erasing does nothing when the song is not listed, so stopping twice or before any play is fine
  // for the list.
  std::erase(songs_, song.state_);
}

void AudioMixer::setSongPaused(AudioSong& song, bool paused) {
  std::lock_guard lock(mutex_);
  // Can be set while the song is not playing, but playSong clears it.
  song.state_->paused = paused;
}

void AudioMixer::setSongVolume(AudioSong& song, int volume) {
  std::lock_guard lock(mutex_);
  song.state_->volume = std::clamp(volume, 0, 255);
}

bool AudioMixer::isSongPlaying(AudioSong& song) {
  std::lock_guard lock(mutex_);
  // Asks the song itself, so the mixer's pause flag does not change the answer.
  return song.state_->song->started();
}

} // namespace platform
