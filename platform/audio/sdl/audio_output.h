// The sound device the mixer plays through, and the kit that joins the two: the
// mixer is made first, then the device opens and pulls from it; closing the kit
// closes the device before the mixer goes. The real device is SDL2's audio
// (44100 Hz, stereo); tests put another opener in its place.
#pragma once

#include <functional>
#include <memory>

#include "platform/audio/audio_mixer.h"

namespace platform {

// An open device pulling frames from a mixer until it is destroyed.
class AudioOutput {
public:
  virtual ~AudioOutput() = default;
};

// Null when no device can be opened.
using AudioOutputOpener = std::function<std::unique_ptr<AudioOutput>(AudioMixer&)>;
// Replaces the opener (an empty one restores SDL's device).
void setAudioOutputOpener(AudioOutputOpener opener);
std::unique_ptr<AudioOutput> openAudioOutput(AudioMixer& mixer);

struct AudioKit {
  AudioKit(int rate, int channels) : mixer(rate, channels) {}
  AudioMixer mixer;
  std::unique_ptr<AudioOutput> output; // declared last: closed first
};

// The mixer at `rate` with `channels` channels on an open device; null when the
// device cannot be opened.
std::unique_ptr<AudioKit> openAudioKit(int rate, int channels);

} // namespace platform
