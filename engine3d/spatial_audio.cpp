// The 3D engine's view of the audio object.
#include "engine3d/spatial_audio.h"

namespace {
SpatialAudio* override_ = nullptr;
} // namespace

void setSpatialAudioOverride(SpatialAudio* audio) { override_ = audio; }

SpatialAudio* spatialAudio() { return override_; }
