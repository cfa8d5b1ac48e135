// The mixer under a full load: 32 looping channels (mono and stereo samples at
// other rates, half of them placed in 3D with moving sources and doppler) mixed
// for a minute of sound in device-sized blocks; prints the time per second of
// sound and how many times faster than real time that is.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/audio/audio_mixer.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

AudioSample tone(int channels, int rate, bool threeD) {
  auto pcm = std::make_shared<PcmBuffer>();
  pcm->rate = rate;
  pcm->channels = channels;
  pcm->samples.resize(static_cast<size_t>(rate) * channels);
  for (size_t i = 0; i < pcm->samples.size(); ++i)
    pcm->samples[i] = static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)));
  AudioSample s;
  s.pcm = pcm;
  s.loop = true;
  s.threeD = threeD;
  s.defaults.frequency = rate;
  s.defaults.volume = 128;
  return s;
}

} // namespace

int main() {
  constexpr int kSeconds = 60, kBlock = 1024;
  AudioMixer mixer;
  std::vector<AudioSample> samples = {tone(1, 22050, false), tone(2, 44100, false),
                                      tone(1, 11025, true), tone(1, 44100, true)};
  std::vector<int> channels;
  for (int i = 0; i < kMixerChannels; ++i) {
    int ch = mixer.playSample(samples[i % samples.size()], false);
    mixer.setFrequency(ch, 8000 + 1000 * i);
    channels.push_back(ch);
  }
  std::vector<float> out(2 * kBlock);
  long frames = 0;
  auto start = Clock::now();
  for (int block = 0; frames < long(kSeconds) * kMixerRate; ++block, frames += kBlock) {
    float t = static_cast<float>(block) * 0.02f;
    for (int i = 2; i < kMixerChannels; i += 4)
      mixer.set3dAttributes(channels[i], {10 * std::sin(t + i), 0, 10 * std::cos(t + i)},
                            {20 * std::cos(t + i), 0, -20 * std::sin(t + i)});
    mixer.render(out.data(), kBlock);
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("mixer, 32 looping channels (16 in 3D): %.2f ms per second of sound, %.0fx real time\n",
              1000.0 * s / kSeconds, kSeconds / s);
  return 0;
}
