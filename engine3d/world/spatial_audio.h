// What the 3D engine needs of the audio object: playing a 3D sound at a
// position, moving a playing channel, and the listener's factors and pose.
// The run-time's audio object answers through an adapter; tests install a fake.
// Without audio, spatialAudio() gives none and listeners are plain objects.
#pragma once

#include "engine3d/geom/geom_vector.h"

class Sound;
class Channel;

class SpatialAudio {
public:
  virtual ~SpatialAudio() = default;
  // None when the sound cannot play (no free channel).
  virtual Channel* play3d(Sound* sound, const Vector& position, const Vector& velocity) = 0;
  virtual bool isPlaying(Channel* channel) = 0;
  virtual void set3d(Channel* channel, const Vector& position, const Vector& velocity) = 0;
  virtual void setListenerFactors(float rolloff, float doppler, float distance) = 0;
  virtual void setListener(const Vector& position, const Vector& velocity, const Vector& forward,
                           const Vector& up) = 0;
};

// The open audio object's 3D side, or none when audio is not open.
SpatialAudio* spatialAudio();
// Replaces the audio object's answer (tests); none restores it.
void setSpatialAudioOverride(SpatialAudio* audio);
