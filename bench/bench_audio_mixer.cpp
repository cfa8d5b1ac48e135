// The mixer under a full load, two ways.
// - Against SDL2_mixer: 32 looping channels of 44.1 kHz stereo sound, each at its
//   own volume, mixed for a minute of sound through SDL's disk audio driver
//   writing to /dev/null unpaced; our mixer (float output) and SDL2_mixer (its
//   16-bit default and float) each fill the device as fast as it takes blocks.
//   Prints the best of five interleaved runs and our speed as a multiple of the
//   faster SDL2_mixer setting.
// - Our mixer alone in device-sized blocks, resampling every channel (mono and
//   stereo samples at other rates, half of them placed in 3D with moving
//   sources and doppler): the time per second of sound.
#include <SDL.h>
#ifdef TORVA_BENCH_SDL_MIXER
#include <SDL_mixer.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/audio/audio_mixer.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSeconds = 60, kBlock = 1024;
constexpr long kFrames = long(kSeconds) * kMixerRate;

// One second (plus a little, so the loops fall apart) of 16-bit sound.
std::vector<int16_t> toneSamples(int channels, int rate, int variant) {
  std::vector<int16_t> samples(static_cast<size_t>(rate + 37 * variant) * channels);
  double w = 0.03 + 0.002 * variant;
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(w * static_cast<double>(i / channels)) +
                                      (i % channels ? 1500 : -1500));
  return samples;
}

AudioSample tone(int channels, int rate, bool threeD, int variant = 0) {
  auto pcm = std::make_shared<PcmBuffer>();
  pcm->rate = rate;
  pcm->channels = channels;
  pcm->samples = toneSamples(channels, rate, variant);
  AudioSample s;
  s.pcm = pcm;
  s.loop = true;
  s.threeD = threeD;
  s.defaults.frequency = rate;
  s.defaults.volume = 128;
  return s;
}

// Counts the frames a device has taken until a minute of sound is through.
struct Progress {
  std::atomic<long> frames{0};
  std::mutex mutex;
  std::condition_variable done;

  void add(int n) {
    if (frames.fetch_add(n) + n >= kFrames && frames.load() - n < kFrames) {
      std::lock_guard lock(mutex);
      done.notify_all();
    }
  }
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return frames.load() >= kFrames; });
  }
};

int volumeOf(int channel) { return 96 + 5 * channel; } // 0..255

// Our mixer on an SDL device of its own; seconds for the minute of sound.
double oursOnDevice() {
  AudioMixer mixer;
  std::vector<AudioSample> samples;
  for (int i = 0; i < kMixerChannels; ++i) samples.push_back(tone(2, kMixerRate, false, i));
  for (int i = 0; i < kMixerChannels; ++i) mixer.setVolume(mixer.playSample(samples[i], false), volumeOf(i));
  struct Pull {
    AudioMixer* mixer;
    Progress progress;
  } pull{&mixer, {}};
  SDL_AudioSpec want{}, have{};
  want.freq = kMixerRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kBlock;
  want.userdata = &pull;
  want.callback = [](void* user, Uint8* stream, int bytes) {
    auto* p = static_cast<Pull*>(user);
    int frames = bytes / int(2 * sizeof(float));
    p->mixer->render(reinterpret_cast<float*>(stream), frames);
    p->progress.add(frames);
  };
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device) return 0;
  auto start = Clock::now();
  SDL_PauseAudioDevice(device, 0);
  pull.progress.wait();
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  SDL_CloseAudioDevice(device);
  return s;
}

#ifdef TORVA_BENCH_SDL_MIXER
// The same channels through SDL2_mixer in the given device format.
double peerOnDevice(Uint16 format) {
  if (Mix_OpenAudio(kMixerRate, format, 2, kBlock) != 0) return 0;
  Mix_AllocateChannels(kMixerChannels);
  std::vector<std::vector<Uint8>> data;
  std::vector<Mix_Chunk*> chunks;
  for (int i = 0; i < kMixerChannels; ++i) {
    std::vector<int16_t> s = toneSamples(2, kMixerRate, i);
    std::vector<Uint8> bytes;
    if (format == AUDIO_F32SYS) {
      std::vector<float> f(s.begin(), s.end());
      for (float& v : f) v /= 32768.0f;
      bytes.assign(reinterpret_cast<Uint8*>(f.data()), reinterpret_cast<Uint8*>(f.data() + f.size()));
    } else {
      bytes.assign(reinterpret_cast<Uint8*>(s.data()), reinterpret_cast<Uint8*>(s.data() + s.size()));
    }
    data.push_back(std::move(bytes));
    chunks.push_back(Mix_QuickLoad_RAW(data.back().data(), Uint32(data.back().size())));
  }
  static Progress* progress = nullptr;
  Progress p;
  progress = &p;
  int frameBytes = format == AUDIO_F32SYS ? 8 : 4;
  static int bytesPerFrame = 0;
  bytesPerFrame = frameBytes;
  Mix_Pause(-1);
  for (int i = 0; i < kMixerChannels; ++i) {
    Mix_Volume(i, volumeOf(i) * MIX_MAX_VOLUME / 255);
    Mix_PlayChannel(i, chunks[i], -1);
  }
  auto start = Clock::now();
  Mix_SetPostMix([](void*, Uint8*, int bytes) { progress->add(bytes / bytesPerFrame); }, nullptr);
  Mix_Resume(-1);
  p.wait();
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HaltChannel(-1);
  for (Mix_Chunk* c : chunks) Mix_FreeChunk(c);
  Mix_CloseAudio();
  return s;
}
#endif

void deviceComparison() {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "SDL disk audio: %s\n", SDL_GetError());
    return;
  }
  // The disk driver's notice at every open, logged as critical.
  SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
  double ours = 1e9, peer16 = 1e9, peerFloat = 1e9;
  for (int round = 0; round < 5; ++round) {
    ours = std::min(ours, oursOnDevice());
#ifdef TORVA_BENCH_SDL_MIXER
    peer16 = std::min(peer16, peerOnDevice(AUDIO_S16SYS));
    peerFloat = std::min(peerFloat, peerOnDevice(AUDIO_F32SYS));
#endif
  }
  std::printf("mixer, 32 looping stereo channels to SDL's disk driver: ours %.1f ms per minute of sound", 1000 * ours);
#ifdef TORVA_BENCH_SDL_MIXER
  double peer = std::min(peer16, peerFloat);
  std::printf(", SDL2_mixer %.1f ms (16-bit) and %.1f ms (float), ratio %.2f\n", 1000 * peer16,
              1000 * peerFloat, peer / ours);
#else
  std::printf(" (SDL2_mixer not built in)\n");
#endif
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void resamplingLoad() {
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
  for (int block = 0; frames < kFrames; ++block, frames += kBlock) {
    float t = static_cast<float>(block) * 0.02f;
    for (int i = 2; i < kMixerChannels; i += 4)
      mixer.set3dAttributes(channels[i], {10 * std::sin(t + i), 0, 10 * std::cos(t + i)},
                            {20 * std::cos(t + i), 0, -20 * std::sin(t + i)});
    mixer.render(out.data(), kBlock);
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("mixer, 32 resampled looping channels (16 in 3D): %.2f ms per second of sound, %.0fx real time\n",
              1000.0 * s / kSeconds, kSeconds / s);
}

} // namespace

int main() {
  deviceComparison();
  resamplingLoad();
  return 0;
}
