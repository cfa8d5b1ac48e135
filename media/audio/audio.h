// The run-time's sound model over our audio kit (platform/audio/audio_mixer.h):
// `Sound`s are loaded samples with defaults the program changes before playing,
// `Channel`s are what plays (a sample, a file stream, a music module, the CD
// drive) and are the language's channel handles. One `Audio` exists while the
// audio module runs; it owns every sound and channel and, last, the kit.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/sdl/audio_output.h"
#include "runtime/core/handle_set.h"
#include "runtime/core/platform_runtime.h"

class PlatformRuntime;
class Audio;

class Channel {
public:
  virtual ~Channel() = default;
  virtual void stop() = 0;
  virtual void setPaused(bool paused) = 0;
  virtual void setPitch(int hertz) = 0;
  virtual void setVolume(float volume) = 0; // 0..1
  virtual void setPan(float pan) = 0;       // -1 left .. +1 right
  virtual void set3d(const platform::SoundVector& position, const platform::SoundVector& velocity) = 0;
  virtual bool isPlaying() = 0;
};

// The default CD drive. No drive is reached on this system: the operations do
// nothing, and the channel counts as playing, as the CD channel always does.
class CdChannel : public Channel {
public:
  void stop() override {}
  void setPaused(bool) override {}
  void setPitch(int) override {}
  void setVolume(float) override {}
  void setPan(float) override {}
  void set3d(const platform::SoundVector&, const platform::SoundVector&) override {}
  bool isPlaying() override { return true; }
  // Mode 2 loops the track, 3 plays on through the following ones, others once.
  void play(int track, int mode);
};

// A sample on a kit channel; reused for a later play once its sound has ended.
class SoundChannel : public Channel {
public:
  explicit SoundChannel(platform::AudioMixer& mixer) : mixer_(mixer) {}
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int hertz) override;
  void setVolume(float volume) override;
  void setPan(float pan) override;
  void set3d(const platform::SoundVector& position, const platform::SoundVector& velocity) override;
  bool isPlaying() override;

  int channel = platform::kNoChannel;

private:
  platform::AudioMixer& mixer_;
};

// Music that the program can start again: file streams and modules.
class PlayableChannel : public Channel {
public:
  virtual void play() = 0;
};

class StreamChannel : public PlayableChannel {
public:
  explicit StreamChannel(std::unique_ptr<platform::AudioStream> s, platform::AudioMixer& mixer);
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int hertz) override;
  void setVolume(float volume) override;
  void setPan(float pan) override;
  void set3d(const platform::SoundVector&, const platform::SoundVector&) override {}
  bool isPlaying() override;
  void play() override;

  int channel = platform::kNoChannel;

private:
  platform::AudioMixer& mixer_;
  std::unique_ptr<platform::AudioStream> stream_;
};

class MusicChannel : public PlayableChannel {
public:
  explicit MusicChannel(std::unique_ptr<platform::AudioSong> s, platform::AudioMixer& mixer);
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int) override {}
  void setVolume(float volume) override;
  void setPan(float) override {}
  void set3d(const platform::SoundVector&, const platform::SoundVector&) override {}
  bool isPlaying() override;
  void play() override;

private:
  platform::AudioMixer& mixer_;
  std::unique_ptr<platform::AudioSong> song_;
};

class Sound {
public:
  Sound(Audio& audio, std::unique_ptr<platform::AudioSample> sample);
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  void applyDefaults();
  Channel* play();
  Channel* play3d(const platform::SoundVector& position, const platform::SoundVector& velocity);
  void setLoop(bool loop);
  void setPitch(int hertz);
  void setVolume(float volume); // 0..1 becomes 0..255
  void setPan(float pan);       // -1..1 becomes 0..255, 127 the centre

  Audio& audio;
  bool defaultsApplied = true;
  int frequency = 0;
  int volume = 0;
  int pan = 0;
  int priority = 0;
  std::unique_ptr<platform::AudioSample> sample;
};

class Audio final : public PlatformObject {
public:
  Audio(PlatformRuntime& runtime, std::unique_ptr<platform::AudioKit> kit);
  ~Audio() override;
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  Sound* loadSound(const std::string& name, bool threeD);
  Sound* verifySound(Sound* sound) const;
  void freeSound(Sound* sound);
  Channel* playSound(platform::AudioSample& sample);
  Channel* playSound3d(platform::AudioSample& sample, const platform::SoundVector& position,
                       const platform::SoundVector& velocity);
  SoundChannel* getSoundChannel(int kitChannel);
  // Streams the file when its name holds a stream extension (as written, in
  // lower case), else loads it as a music module.
  Channel* playMusic(const std::string& name, int streamMode);
  Channel* playCdTrack(int track, int mode);
  void setListenerFactors(float rolloff, float doppler, float distance);
  void setListener(const platform::SoundVector& position, const platform::SoundVector& velocity,
                   const platform::SoundVector& forward, const platform::SoundVector& up);

  // The channel when this audio object made it, else null.
  Channel* verifyChannel(Channel* channel) const;

  platform::AudioMixer& mixer() { return kit_->mixer; }
  PlatformRuntime& runtime;

private:
  Channel* adopt(std::unique_ptr<Channel> channel);

  std::unique_ptr<platform::AudioKit> kit_;
  std::vector<std::unique_ptr<Channel>> channels_; // every channel made, in creation order
  std::set<const Channel*> liveChannels_;
  CdChannel* cd_ = nullptr;
  std::map<std::string, PlayableChannel*> music_; // by file name exactly as passed
  std::vector<SoundChannel*> pool_;
  HandleSet<Sound> sounds_;
};

// The audio object of the platform runtime, one at a time: the mixer at 44100 Hz
// with 32 channels on the sound device. Without a device there is none, and that
// is no error. Closing ignores any object but the open one.
Audio* openAudio(PlatformRuntime& platform, int flags);
void closeAudio(PlatformRuntime& platform, Audio* audio);
