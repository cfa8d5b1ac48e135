// Sounds, channels and the audio object over our mixer.
#include "media/audio/audio.h"

#include "platform/system/program_path.h"
#include "runtime/lang/float_truncation.h"

using platform::SoundVector;

namespace {

// Puts sounds, streams and songs behind channel objects that drive the mixer, turning volume and
// pan into the mixer's integer scales. The audio object owns the channels; the pool, the music
// cache and the CD pointer only refer to them, and the live set tells which pointers are valid.
// Changed settings wait in a Sound until its next play writes them to the sample. Sounds and
// channels use the mixer, so it has to outlive them.
int toKitVolume(float v) { return truncateToInt(v * 255.0f); }
// Maps -1 to 0 and 1 to 255; the centre, 127.5, is cut to 127.
int toKitPan(float p) { return truncateToInt((p + 1.0f) * 127.5f); }

// Names holding one of these (anywhere, letter case as written) are streamed.
bool isStreamName(const std::string& name) {
  // The text may stand anywhere, so "tune.ogg.bak" is streamed, while "tune.OGG" is loaded as a
  // song.
  for (const char* ext : {".raw", ".wav", ".mp2", ".mp3", ".ogg", ".wma", ".asf"})
    if (name.find(ext) != std::string::npos) return true;
  return false;
}

} // namespace

// ---- Channels -------------------------------------------------------------------------

// No CD drive is reached here; the play mode and track are accepted and nothing sounds.
void CdChannel::play(int, int) { stop(); }

void SoundChannel::stop() { mixer_.stop(channel); }
void SoundChannel::setPaused(bool paused) { mixer_.setPaused(channel, paused); }
void SoundChannel::setPitch(int hertz) { mixer_.setFrequency(channel, hertz); }
void SoundChannel::setVolume(float v) { mixer_.setVolume(channel, toKitVolume(v)); }
void SoundChannel::setPan(float p) { mixer_.setPan(channel, toKitPan(p)); }
void SoundChannel::set3d(const SoundVector& position, const SoundVector& velocity) {
  mixer_.set3dAttributes(channel, position, velocity);
}
bool SoundChannel::isPlaying() { return mixer_.isPlaying(channel); }

StreamChannel::StreamChannel(std::unique_ptr<platform::AudioStream> s, platform::AudioMixer& mixer)
    : mixer_(mixer), stream_(std::move(s)) {}

void StreamChannel::stop() {
  mixer_.stopStream(*stream_);
  // Forgets the number, because the mixer may give that channel to another sound later.
  channel = platform::kNoChannel;
}
void StreamChannel::setPaused(bool paused) { mixer_.setPaused(channel, paused); }
void StreamChannel::setPitch(int hertz) { mixer_.setFrequency(channel, hertz); }
void StreamChannel::setVolume(float v) { mixer_.setVolume(channel, toKitVolume(v)); }
void StreamChannel::setPan(float p) { mixer_.setPan(channel, toKitPan(p)); }
bool StreamChannel::isPlaying() { return mixer_.isPlaying(channel); }
void StreamChannel::play() {
  // A cached stream may still be running when it is played again; it is stopped first and then
  // takes whatever channel number the mixer returns.
  stop();
  channel = mixer_.playStream(*stream_);
}

MusicChannel::MusicChannel(std::unique_ptr<platform::AudioSong> s, platform::AudioMixer& mixer)
    : mixer_(mixer), song_(std::move(s)) {}

// A song is controlled through its own handle, so no mixer channel number is kept for it.
void MusicChannel::stop() { mixer_.stopSong(*song_); }
void MusicChannel::setPaused(bool paused) { mixer_.setSongPaused(*song_, paused); }
void MusicChannel::setVolume(float v) { mixer_.setSongVolume(*song_, toKitVolume(v)); }
bool MusicChannel::isPlaying() { return mixer_.isSongPlaying(*song_); }
void MusicChannel::play() { mixer_.playSong(*song_); }

// ---- Sounds -------------------------------------------------------------------------------

Sound::Sound(Audio& a, std::unique_ptr<platform::AudioSample> s)
    : audio(a), frequency(s->defaults.frequency), volume(s->defaults.volume), pan(s->defaults.pan),
      priority(s->defaults.priority), sample(std::move(s)) {}

// Channels may still be playing this sample, which is destroyed right after this body.
Sound::~Sound() { audio.mixer().stopSample(*sample); }

void Sound::applyDefaults() {
  // Settings are written only when one has changed since the last play. Channels already playing
  // are not touched.
  if (defaultsApplied) return;
  sample->defaults = {frequency, volume, pan, priority};
  defaultsApplied = true;
}

Channel* Sound::play() {
  applyDefaults();
  return audio.playSound(*sample);
}

Channel* Sound::play3d(const SoundVector& position, const SoundVector& velocity) {
  applyDefaults();
  return audio.playSound3d(*sample, position, velocity);
}

// Goes straight to the sample, without waiting for the next play as pitch, volume and pan do.
void Sound::setLoop(bool loop) { sample->loop = loop; }

void Sound::setPitch(int hertz) {
  frequency = hertz;
  defaultsApplied = false;
}

void Sound::setVolume(float v) {
  // Stored in the mixer's scale, the one the sample's defaults use, so applyDefaults copies it
  // without converting.
  volume = toKitVolume(v);
  defaultsApplied = false;
}

void Sound::setPan(float p) {
  pan = toKitPan(p);
  defaultsApplied = false;
}

// ---- The audio object ---------------------------------------------------------------------

Audio::Audio(PlatformRuntime& r, std::unique_ptr<platform::AudioKit> kit)
    : runtime(r), kit_(std::move(kit)) {
  // Adopted like other channels, so verifyChannel accepts it and the destructor frees it with
  // them.
  cd_ = static_cast<CdChannel*>(adopt(std::make_unique<CdChannel>()));
}

Audio::~Audio() {
  // Channels go first, each leaving the live set before it is destroyed. Sounds follow, since
  // their destructors still call the mixer, and the kit goes last.
  while (!channels_.empty()) {
    liveChannels_.erase(channels_.back().get());
    channels_.pop_back();
  }
  cd_ = nullptr;
  while (!sounds_.empty()) freeSound(sounds_.first());
  pool_.clear();
  music_.clear();
  kit_.reset();
}

Channel* Audio::adopt(std::unique_ptr<Channel> channel) {
  Channel* c = channel.get();
  channels_.push_back(std::move(channel));
  liveChannels_.insert(c);
  return c;
}

Channel* Audio::verifyChannel(Channel* channel) const {
  // The address is only looked up, never followed, so a pointer to a channel that is gone may be
  // passed in.
  return liveChannels_.count(channel) ? channel : nullptr;
}

Sound* Audio::loadSound(const std::string& name, bool threeD) {
  using namespace platform;
  unsigned mode = kSampleLoopOff | kSample8Bits | kSampleMono |
                  (threeD ? kSample3d | kSampleForceMono : kSample2d);
  std::unique_ptr<AudioSample> sample = platform::loadSample(resolveProgramPath(name), mode);
  // A sample that cannot be loaded gives null, and nothing is added to the list of sounds.
  if (!sample) return nullptr;
  auto sound = std::make_unique<Sound>(*this, std::move(sample));
  return sounds_.add(std::move(sound));
}

Sound* Audio::verifySound(Sound* sound) const { return sounds_.find(sound); }

void Audio::freeSound(Sound* sound) { sounds_.destroy(sound); }

Channel* Audio::playSound(platform::AudioSample& sample) {
  int channel = mixer().playSample(sample, false);
  // A negative number means the mixer started nothing; no channel object is taken from the pool
  // then.
  if (channel < 0) return nullptr;
  return getSoundChannel(channel);
}

// Started paused and placed before it is heard, so it never sounds at the origin.
Channel* Audio::playSound3d(platform::AudioSample& sample, const SoundVector& position,
                            const SoundVector& velocity) {
  int channel = mixer().playSample(sample, true);
  if (channel < 0) return nullptr;
  mixer().set3dAttributes(channel, position, velocity);
  mixer().setPaused(channel, false);
  return getSoundChannel(channel);
}

SoundChannel* Audio::getSoundChannel(int kitChannel) {
  SoundChannel* found = nullptr;
  for (SoundChannel* c : pool_) {
    // The first channel object whose sound has ended is used again, and the pool grows only when
    // all are busy. A pointer a caller kept from a finished sound can therefore come to control a
    // newer one, and emitSound may receive a channel it already lists.
    if (!c->isPlaying()) {
      found = c;
      break;
    }
  }
  if (!found) {
    found = static_cast<SoundChannel*>(adopt(std::make_unique<SoundChannel>(mixer())));
    pool_.push_back(found);
  }
  found->channel = kitChannel;
  return found;
}

Channel* Audio::playMusic(const std::string& name, int streamMode) {
  // The key is the name as given, not the resolved path. A repeated name restarts the same
  // channel, and the stream mode passed with it is ignored.
  if (auto cached = music_.find(name); cached != music_.end()) {
    cached->second->play();
    return cached->second;
  }
  std::string path = resolveProgramPath(name);
  std::unique_ptr<PlayableChannel> channel;
  if (isStreamName(name)) {
    auto stream = mixer().openStream(path, {(streamMode & platform::kSample8Bits) != 0});
    // A failed open or load returns before anything is cached, so the next call with this name
    // tries again.
    if (!stream) return nullptr;
    channel = std::make_unique<StreamChannel>(std::move(stream), mixer());
  } else {
    auto song = mixer().loadSong(path);
    if (!song) return nullptr;
    channel = std::make_unique<MusicChannel>(std::move(song), mixer());
  }
  channel->play();
  // Taken before the move, which leaves the unique pointer empty; the cache then keeps this plain
  // pointer while the channel list owns the object.
  PlayableChannel* c = channel.get();
  adopt(std::move(channel));
  music_.emplace(name, c);
  return c;
}

Channel* Audio::playCdTrack(int track, int mode) {
  cd_->play(track, mode);
  return cd_;
}

void Audio::setListenerFactors(float rolloff, float doppler, float distance) {
  mixer().setRolloffFactor(rolloff);
  mixer().setDopplerFactor(doppler);
  mixer().setDistanceFactor(distance);
}

void Audio::setListener(const SoundVector& position, const SoundVector& velocity,
                        const SoundVector& forward, const SoundVector& up) {
  mixer().setListener(position, velocity, forward, up);
  // Runs the mixer's 3D update once the new listener pose has been handed over.
  mixer().update3d();
}

// ---- Opening and closing through the platform runtime ---------------------------------

Audio* openAudio(PlatformRuntime& p, int) {
  // A second open gives null, not the audio object that is already there.
  if (p.audio) return nullptr;
  std::unique_ptr<platform::AudioKit> kit =
      platform::openAudioKit(platform::kMixerRate, platform::kMixerChannels);
  if (!kit) return nullptr;
  auto audio = std::make_unique<Audio>(p, std::move(kit));
  // Read in a statement of its own, because the order in which arguments are evaluated is not
  // fixed and the move could empty the pointer first.
  Audio* view = audio.get();
  return p.audio.hold(view, std::move(audio));
}

void closeAudio(PlatformRuntime& p, Audio* a) {
  // Only the audio object now held is closed; null or a pointer to an earlier one changes nothing.
  if (!a || a != p.audio.get()) return;
  p.audio.reset();
}
