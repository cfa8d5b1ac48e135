// A recording stand-in for the audio object's 3D side.
#pragma once

#include <map>
#include <vector>

#include "engine3d/world/spatial_audio.h"

// Puts itself in place as the spatial audio override for as long as it lives, so calls reaching
// the override land in its fields. The test chooses nextChannel beforehand; while that is null,
// play3d returns null and records nothing.
struct FakeAudio : SpatialAudio {
  struct Call {
    Vector position, velocity;
  };
  Channel* nextChannel = nullptr;
  std::map<Channel*, bool> playing;
  std::map<Channel*, std::vector<Call>> moves;
  int factorCalls = 0;
  float factors[3] = {};
  std::vector<Vector> listenerPose; // position, velocity, forward, up per call

  FakeAudio() { setSpatialAudioOverride(this); }
  ~FakeAudio() override { setSpatialAudioOverride(nullptr); }

  Channel* play3d(Sound*, const Vector& p, const Vector& v) override {
    if (nextChannel) {
      playing[nextChannel] = true;
      // The start pose becomes a channel's first move and set3d appends after it, so the order of
      // calls can be read back.
      moves[nextChannel].push_back({p, v});
    }
    return nextChannel;
  }
  bool isPlaying(Channel* c) override { return playing[c]; }
  void set3d(Channel* c, const Vector& p, const Vector& v) override { moves[c].push_back({p, v}); }
  void setListenerFactors(float r, float d, float s) override {
    ++factorCalls;
    factors[0] = r, factors[1] = d, factors[2] = s;
  }
  void setListener(const Vector& p, const Vector& v, const Vector& f, const Vector& u) override {
    listenerPose = {p, v, f, u};
  }
};

// Distinct addresses to stand for channels and sounds.
inline Channel* fakeChannel(int n) { return reinterpret_cast<Channel*>(0x1000 + 16 * n); }
// Just an address to compare, with no object behind it. Channels are 0x1000 + 16 * n, so they stay
// below this one up to n = 255.
inline Sound* fakeSound() { return reinterpret_cast<Sound*>(0x2000); }
