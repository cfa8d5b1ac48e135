// Our software mixer: a fixed set of channels that play loaded samples and file
// streams with their own frequency, volume, pan and pause, positioned in 3D
// against one listener (distance rolloff, doppler, left-right placement), plus
// music modules on top. The output device pulls stereo frames through render()
// on its own thread; every other call comes from the main thread. render() also
// runs without a device, which is how the tests listen.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound_decoders.h"

namespace platform {

constexpr int kMixerRate = 44100;
constexpr int kMixerChannels = 32;
constexpr int kNoChannel = -1;

struct SoundVector {
  float x = 0, y = 0, z = 0;
};

// Load-mode bits of a sample.
enum SampleMode : unsigned {
  kSampleLoopOff = 0x1,
  kSampleLoopNormal = 0x2,
  kSample8Bits = 0x8, // raw data is 8-bit (else 16-bit)
  kSampleMono = 0x20,
  kSample3d = 0x1000,
  kSample2d = 0x2000,
  kSampleForceMono = 0x40000, // stereo files are mixed down to mono
};

// What a play of the sample starts with. Volume and pan are 0..255 (pan 127 and
// 128 both the exact centre); the priority is kept for the owner and does not
// take channels away.
struct SampleDefaults {
  int frequency = kMixerRate;
  int volume = 255;
  int pan = 128;
  int priority = 128;
};

// A loaded sample. Its owner may change the loop mode and defaults between plays;
// channels playing it keep what they started with.
struct AudioSample {
  std::shared_ptr<const PcmBuffer> pcm;
  bool threeD = false;
  bool loop = false;
  SampleDefaults defaults;
};

// Null when the file cannot be decoded.
std::unique_ptr<AudioSample> loadSample(const std::string& path, unsigned mode);

struct StreamSource;
struct SongState;
class PcmFeed;

// A file opened for streaming; it plays on one channel at a time. Closing it
// (destroying it) stops that channel.
class AudioStream {
public:
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

private:
  friend class AudioMixer;
  AudioStream(class AudioMixer& mixer, std::shared_ptr<StreamSource> source);
  AudioMixer& mixer_;
  std::shared_ptr<StreamSource> source_;
};

// A loaded song; freeing it stops it.
class AudioSong {
public:
  ~AudioSong();
  AudioSong(const AudioSong&) = delete;
  AudioSong& operator=(const AudioSong&) = delete;

private:
  friend class AudioMixer;
  AudioSong(class AudioMixer& mixer, std::shared_ptr<SongState> state);
  AudioMixer& mixer_;
  std::shared_ptr<SongState> state_;
};

class AudioMixer {
public:
  explicit AudioMixer(int rate = kMixerRate, int channels = kMixerChannels);
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  int rate() const { return rate_; }
  int channelCount() const;

  // Mixes the next `frames` interleaved stereo frames (-1..1) and advances every
  // playing channel and song by them.
  void render(float* out, int frames);

  // ---- Channels: a handle names one play; it goes stale when that play ends,
  // and calls with a stale or negative handle do nothing.
  // A free channel playing the sample with its defaults, or kNoChannel when all
  // are busy.
  int playSample(const AudioSample& sample, bool paused);
  void stop(int channel);
  void setPaused(int channel, bool paused);
  void setFrequency(int channel, int hertz); // 0 or less holds the channel still
  void setVolume(int channel, int volume);   // 0..255, clamped
  void setPan(int channel, int pan);         // 0 left .. 255 right (127, 128 centre), clamped
  // True while the play goes on, paused or not.
  bool isPlaying(int channel);
  // Only channels playing a 3D sample use their position and velocity.
  void set3dAttributes(int channel, const SoundVector& position, const SoundVector& velocity);
  // Stops every channel playing the sample (before it is freed).
  void stopSample(const AudioSample& sample);

  // ---- The 3D listener: attributes take effect at update3d.
  void setListener(const SoundVector& position, const SoundVector& velocity,
                   const SoundVector& forward, const SoundVector& up);
  void update3d();
  // Rolloff scales the fall of volume beyond the minimum distance (0: none);
  // doppler scales the pitch shift (0: none); distance is world units per metre
  // for the speed of sound.
  void setRolloffFactor(float rolloff);
  void setDopplerFactor(float doppler);
  void setDistanceFactor(float distance);

  // ---- Streams: decoded while they play, once from the start to the end.
  // Null when the file cannot be decoded.
  std::unique_ptr<AudioStream> openStream(const std::string& path, RawLayout raw);
  // Stops the stream's channel, rewinds it and plays it on a free channel.
  int playStream(AudioStream& stream);
  void stopStream(AudioStream& stream);
  // A channel playing what another thread writes into the feed, at the feed's
  // rate and the default volume and pan. While the feed is behind the channel
  // is silent and still playing; it ends when the feed is drained.
  int playFeed(std::shared_ptr<PcmFeed> feed, bool paused);

  // ---- Songs (music modules and MIDI files): mixed beside the channels.
  std::unique_ptr<AudioSong> loadSong(const std::string& path);
  void playSong(AudioSong& song); // from the top
  void stopSong(AudioSong& song);
  void setSongPaused(AudioSong& song, bool paused);
  void setSongVolume(AudioSong& song, int volume); // 0..255, clamped
  bool isSongPlaying(AudioSong& song);

private:
  struct Voice;
  struct Listener {
    SoundVector position, velocity, forward{0, 0, 1}, up{0, 1, 0};
  };

  Voice* voiceOf(int channel);
  int startVoice(std::shared_ptr<const PcmBuffer> pcm, std::shared_ptr<StreamSource> stream,
                 const SampleDefaults& d, bool loop, bool threeD, bool paused);
  void stopLocked(int channel);
  void mixVoice(Voice& v, float* out, int frames);
  void mixSong(SongState& s, float* out, int frames);
  void placeIn3d(const Voice& v, float& gain, float& balance, double& pitch) const;

  std::mutex mutex_;
  int rate_;
  std::vector<Voice> voices_;
  std::vector<std::shared_ptr<SongState>> songs_; // playing or paused
  std::vector<int16_t> songBuffer_;
  Listener pending_, listener_;
  float rolloff_ = 1, doppler_ = 1, distance_ = 1;
};

} // namespace platform
