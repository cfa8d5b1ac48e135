// The 3D engine's view of the audio object: an adapter over the open Audio of
// the platform runtime, or a test's stand-in.
#include "engine3d/world/spatial_audio.h"

#include "media/audio/audio.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"

namespace {

// Passes the 3D engine's sound calls on to the runtime's sounds, channels and audio object,
// converting the vectors on the way. spatialAudio chooses who answers at each call: the override
// first, then the adapter for the open audio, otherwise null, so callers test the result.
platform::SoundVector soundVector(const Vector& v) { return {v.x, v.y, v.z}; }

class AudioAdapter : public SpatialAudio {
public:
  Audio* audio = nullptr;

  Channel* play3d(Sound* sound, const Vector& p, const Vector& v) override {
    return sound->play3d(soundVector(p), soundVector(v));
  }
  bool isPlaying(Channel* channel) override { return channel->isPlaying(); }
  void set3d(Channel* channel, const Vector& p, const Vector& v) override {
    channel->set3d(soundVector(p), soundVector(v));
  }
  void setListenerFactors(float rolloff, float doppler, float distance) override {
    audio->setListenerFactors(rolloff, doppler, distance);
  }
  void setListener(const Vector& p, const Vector& v, const Vector& forward, const Vector& up) override {
    audio->setListener(soundVector(p), soundVector(v), soundVector(forward), soundVector(up));
  }
};

SpatialAudio* override_ = nullptr;

} // namespace

void setSpatialAudioOverride(SpatialAudio* audio) { override_ = audio; }

SpatialAudio* spatialAudio() {
  if (override_) return override_;
  Audio* audio = activePlatformRuntime ? activePlatformRuntime->audio.get() : nullptr;
  if (!audio) return nullptr;
  static AudioAdapter adapter;
  // One adapter serves all calls and is pointed at the current audio object each time, since that
  // object can be closed and another opened in between.
  adapter.audio = audio;
  return &adapter;
}
