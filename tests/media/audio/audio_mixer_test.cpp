// The mixer listened to without a device: volume and the balance law, channel
// ends and stale handles, looping, frequency, pause, the channel limit, 3D
// rolloff, placement and doppler against the listener, streams and modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/audio/audio_mixer.h"
#include "tests/media/audio/audio_fixtures.h"

using namespace platform;

namespace {

AudioSample makeSample(std::vector<int16_t> samples, int channels = 1, int rate = kMixerRate) {
  auto pcm = std::make_shared<PcmBuffer>();
  pcm->rate = rate;
  pcm->channels = channels;
  pcm->samples = std::move(samples);
  AudioSample s;
  s.pcm = pcm;
  s.defaults.frequency = rate;
  return s;
}

// A constant half-scale level, so every output frame shows the gains directly.
AudioSample level(size_t frames) { return makeSample(std::vector<int16_t>(frames, 16384)); }

std::vector<int16_t> ramp(size_t frames) {
  std::vector<int16_t> r(frames);
  for (size_t i = 0; i < frames; ++i) r[i] = static_cast<int16_t>(i * 100);
  return r;
}

struct Frames {
  std::vector<float> data;
  float left(size_t i) const { return data[2 * i]; }
  float right(size_t i) const { return data[2 * i + 1]; }
};

Frames render(AudioMixer& m, int frames) {
  Frames f;
  f.data.resize(2 * static_cast<size_t>(frames));
  m.render(f.data.data(), frames);
  return f;
}

// Frames rendered until the channel stops (at most `limit`).
int framesUntilEnd(AudioMixer& m, int channel, int limit = 100000) {
  int n = 0;
  while (m.isPlaying(channel) && n < limit) {
    render(m, 1);
    ++n;
  }
  return n;
}

TEST(AudioMixer, VolumeAndPanScaleTheTwoSides) {
  struct Case {
    int volume, pan;
    float left, right;
  } cases[] = {
      {255, 128, 0.5f, 0.5f},   {255, 127, 0.5f, 0.5f},     {255, 0, 0.5f, 0.0f},
      {255, 255, 0.0f, 0.5f},   {127, 128, 0.249f, 0.249f}, {0, 128, 0.0f, 0.0f},
      {255, 64, 0.5f, 0.252f},  {255, 191, 0.252f, 0.5f}, // a step from either centre value is the same
      {400, -9, 0.5f, 0.0f}, // clamped to 255 and 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << "/" << c.pan);
    AudioMixer m;
    AudioSample s = level(100);
    int ch = m.playSample(s, false);
    ASSERT_GE(ch, 0);
    m.setVolume(ch, c.volume);
    m.setPan(ch, c.pan);
    Frames f = render(m, 10);
    EXPECT_NEAR(f.left(5), c.left, 0.0005f);
    EXPECT_NEAR(f.right(5), c.right, 0.0005f);
  }
}

TEST(AudioMixer, SampleDefaultsStartThePlayAndStereoKeepsItsSides) {
  AudioMixer m;
  AudioSample s = makeSample({16384, -8192, 16384, -8192}, 2);
  s.defaults.volume = 51;
  s.defaults.pan = 255; // full right: the left side falls silent
  ASSERT_GE(m.playSample(s, false), 0);
  Frames f = render(m, 1);
  EXPECT_NEAR(f.left(0), 0.0f, 1e-6f);
  EXPECT_NEAR(f.right(0), -0.25f * 0.2f, 1e-4f);
}

TEST(AudioMixer, ChannelEndsAfterItsLastFrameAndItsHandleGoesStale) {
  AudioMixer m;
  AudioSample s = level(100);
  int first = m.playSample(s, false);
  Frames f = render(m, 150);
  EXPECT_GT(f.left(99), 0.4f);
  EXPECT_EQ(f.left(100), 0.0f);
  EXPECT_FALSE(m.isPlaying(first));

  int second = m.playSample(s, false);
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first); // same mixer channel, new play
  m.stop(first);
  m.setVolume(first, 0);
  EXPECT_TRUE(m.isPlaying(second));
  EXPECT_GT(render(m, 1).left(0), 0.4f);
  m.stop(second);
  EXPECT_FALSE(m.isPlaying(second));
  EXPECT_EQ(render(m, 1).left(0), 0.0f);
  EXPECT_FALSE(m.isPlaying(kNoChannel));
}

TEST(AudioMixer, LoopingSampleWrapsAroundUntilStopped) {
  AudioMixer m;
  AudioSample s = makeSample(ramp(100));
  s.loop = true;
  int ch = m.playSample(s, false);
  Frames f = render(m, 250);
  EXPECT_TRUE(m.isPlaying(ch));
  EXPECT_FLOAT_EQ(f.right(250 - 1), f.right(49));
  EXPECT_FLOAT_EQ(f.right(100), f.right(0));
  s.loop = false; // a change of the sample applies to later plays only
  render(m, 1000);
  EXPECT_TRUE(m.isPlaying(ch));
}

TEST(AudioMixer, FrequencySetsTheRateAndFramesBetweenAreInterpolated) {
  AudioMixer m;
  AudioSample s = makeSample(ramp(100));
  int ch = m.playSample(s, false);
  m.setFrequency(ch, kMixerRate / 2);
  Frames f = render(m, 3);
  float step = 100 / 32768.0f;
  EXPECT_NEAR(f.right(1), step * 0.5f, 1e-6f); // halfway between frames 0 and 1
  EXPECT_NEAR(f.right(2), step, 1e-6f);
  EXPECT_EQ(framesUntilEnd(m, ch), 200 - 3);

  ch = m.playSample(s, false);
  m.setFrequency(ch, 0); // held: no progress, still playing
  render(m, 500);
  EXPECT_TRUE(m.isPlaying(ch));
}

// The mixing rule one frame at a time, for a 2D sample played from its start:
// linear interpolation between source frames i and i + 1 (at the end the last
// frame again, in a loop the first), the position advanced by the step and
// wrapped at the loop point, the play ended once its position passes the last
// frame. The mixer takes shortcuts over whole runs of frames; its sums must be
// these, bit for bit.
struct ReferenceVoice {
  const PcmBuffer* pcm;
  bool loop;
  double step;
  float left, right;
  double position = 0;
  bool ended = false;

  void fetch(size_t i, float f[2]) const {
    const int16_t* s = pcm->samples.data() + (i % pcm->frames()) * pcm->channels;
    f[0] = s[0] * (1.0f / 32768.0f);
    f[1] = pcm->channels == 2 ? s[1] * (1.0f / 32768.0f) : f[0];
  }

  void mix(float* out, int frames) {
    size_t n = pcm->frames();
    for (int f = 0; f < frames && !ended; ++f) {
      auto i = static_cast<size_t>(position);
      float frac = static_cast<float>(position - static_cast<double>(i));
      float a[2], b[2];
      fetch(i, a);
      if (loop || i + 1 < n) fetch(i + 1, b);
      else b[0] = a[0], b[1] = a[1];
      out[2 * f] += (a[0] + (b[0] - a[0]) * frac) * left;
      out[2 * f + 1] += (a[1] + (b[1] - a[1]) * frac) * right;
      position += step;
      if (loop && position >= double(n)) position = std::fmod(position, double(n));
      ended = !loop && static_cast<size_t>(position) >= n;
    }
  }
};

// Full-range pseudo-random samples, so sign extension and rounding show.
std::vector<int16_t> noise(size_t frames, int channels) {
  std::vector<int16_t> v(frames * size_t(channels));
  uint32_t x = 12345;
  for (int16_t& s : v) {
    x = x * 1103515245u + 12345u;
    s = static_cast<int16_t>(x >> 16);
  }
  return v;
}

// Renders one block and checks it, and which plays go on, against the reference.
void expectBlockAsReference(AudioMixer& m, std::vector<ReferenceVoice>& reference,
                            const std::vector<int>& handles, int frames, size_t block) {
  std::vector<float> expected(2 * size_t(frames), 0.0f);
  for (ReferenceVoice& r : reference) r.mix(expected.data(), frames);
  for (float& e : expected) e = std::clamp(e, -1.0f, 1.0f);
  Frames got = render(m, frames);
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(got.data[i], expected[i]) << "block " << block << ", sample " << i;
  for (size_t k = 0; k < handles.size(); ++k)
    EXPECT_EQ(m.isPlaying(handles[k]), !reference[k].ended) << "block " << block << ", voice " << k;
}

TEST(AudioMixer, RunsOfFramesMixExactlyAsFrameByFrame) {
  struct Voice {
    size_t frames;
    int channels;
    bool loop;
    int frequency, volume, pan; // pan 0, 128 or 255
  };
  struct Case {
    const char* name;
    std::vector<Voice> voices;
    int retune; // a new frequency for the first voice after the first block, or 0
    std::vector<int> blocks;
  } cases[] = {
      {"stereo loops at the mixer's rate", {{1000, 2, true, 44100, 255, 128}, {37, 2, true, 44100, 200, 0}},
       0, {1024, 1024, 1}},
      {"mono loops at the mixer's rate", {{13, 1, true, 44100, 180, 255}, {1, 1, true, 44100, 99, 128}},
       0, {7, 1024, 333}},
      {"ends inside a block and with one", {{1000, 1, false, 44100, 255, 128}, {333, 2, false, 44100, 77, 128}},
       0, {333, 1024, 5}},
      {"resampled", {{1000, 2, true, 16317, 255, 128}, {5, 1, true, 110250, 140, 0}, {999, 1, false, 74970, 255, 255}},
       0, {1024, 700, 1024}},
      {"a one-frame loop", {{1, 2, true, 22050, 255, 128}, {2, 1, true, 44100, 255, 128}}, 0, {100, 3}},
      {"back to the mixer's rate between frames", {{1000, 2, true, 22050, 255, 128}}, 44100, {3, 1024, 1024}},
      {"loud enough to clip", {{600, 2, true, 44100, 255, 128}, {600, 2, true, 44100, 255, 128},
                               {600, 2, true, 44100, 255, 128}}, 0, {1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioMixer m;
    std::vector<AudioSample> samples;
    std::vector<ReferenceVoice> reference;
    std::vector<int> handles;
    for (const Voice& v : c.voices) samples.push_back(makeSample(noise(v.frames, v.channels), v.channels));
    for (size_t k = 0; k < c.voices.size(); ++k) {
      const Voice& v = c.voices[k];
      samples[k].loop = v.loop;
      samples[k].defaults = {v.frequency, v.volume, v.pan, 128};
      handles.push_back(m.playSample(samples[k], false));
      float gain = v.volume / 255.0f;
      reference.push_back({samples[k].pcm.get(), v.loop, v.frequency / double(kMixerRate),
                           v.pan == 255 ? 0.0f : gain, v.pan == 0 ? 0.0f : gain});
    }
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      if (b == 1 && c.retune) {
        m.setFrequency(handles[0], c.retune);
        reference[0].step = c.retune / double(kMixerRate);
      }
      expectBlockAsReference(m, reference, handles, c.blocks[b], b);
    }
  }
}

TEST(AudioMixer, PauseHoldsThePlaceAndStaysPlaying) {
  AudioMixer m;
  AudioSample s = level(100);
  int ch = m.playSample(s, true);
  EXPECT_EQ(render(m, 50).left(10), 0.0f);
  m.setPaused(ch, false);
  render(m, 60);
  m.setPaused(ch, true);
  Frames quiet = render(m, 500);
  EXPECT_EQ(quiet.left(0), 0.0f);
  EXPECT_TRUE(m.isPlaying(ch));
  m.setPaused(ch, false);
  EXPECT_EQ(framesUntilEnd(m, ch), 40);
}

TEST(AudioMixer, AllChannelsBusyGivesNoChannelAndFreedSamplesStop) {
  AudioMixer m;
  AudioSample a = level(1000), b = level(1000);
  std::vector<int> channels;
  for (int i = 0; i < kMixerChannels; ++i) channels.push_back(m.playSample(i % 2 ? a : b, false));
  for (int ch : channels) EXPECT_GE(ch, 0);
  EXPECT_EQ(m.playSample(a, false), kNoChannel);
  m.stopSample(a);
  for (int i = 0; i < kMixerChannels; ++i) EXPECT_EQ(m.isPlaying(channels[i]), i % 2 == 0);
  EXPECT_GE(m.playSample(a, false), 0);
}

// ---- 3D ----------------------------------------------------------------------------------

struct Placement {
  SoundVector source;
  float rolloff;
  float left, right;
};

TEST(AudioMixer, ThreeDSoundsFallOffWithDistanceAndSitOnTheirSide) {
  const Placement cases[] = {
      {{0, 0, 1}, 1, 0.5f, 0.5f},      // at the minimum distance: whole
      {{0, 0, 0.5f}, 1, 0.5f, 0.5f},   // inside it: whole
      {{0, 0, 10}, 1, 0.05f, 0.05f},   // 1 / 10
      {{0, 0, 10}, 2, 0.0263f, 0.0263f}, // 1 / (1 + 2 * 9)
      {{0, 0, 10}, 0, 0.5f, 0.5f},     // no rolloff
      {{5, 0, 0}, 1, 0.0f, 0.1f},      // to the right
      {{-5, 0, 0}, 1, 0.1f, 0.0f},     // to the left
      {{0, 0, -10}, 1, 0.05f, 0.05f},  // behind: as loud as in front
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source.x << "," << c.source.z << " rolloff " << c.rolloff);
    AudioMixer m;
    m.setRolloffFactor(c.rolloff);
    AudioSample s = level(100);
    s.threeD = true;
    int ch = m.playSample(s, false);
    m.set3dAttributes(ch, c.source, {});
    Frames f = render(m, 2);
    EXPECT_NEAR(f.left(1), c.left, 0.001f);
    EXPECT_NEAR(f.right(1), c.right, 0.001f);
  }
}

TEST(AudioMixer, ListenerTakesEffectAtTheUpdateAndTurnsWithItsAxes) {
  AudioMixer m;
  AudioSample s = level(1000);
  s.threeD = true;
  int ch = m.playSample(s, false);
  m.set3dAttributes(ch, {0, 0, 10}, {});
  m.setListener({0, 0, 9}, {}, {0, 0, 1}, {0, 1, 0});
  EXPECT_NEAR(render(m, 1).left(0), 0.05f, 0.001f);
  m.update3d();
  EXPECT_NEAR(render(m, 1).left(0), 0.5f, 0.001f);
  // Facing -x, a sound at +z is on the right.
  m.setListener({0, 0, 0}, {}, {-1, 0, 0}, {0, 1, 0});
  m.update3d();
  Frames f = render(m, 1);
  EXPECT_NEAR(f.left(0), 0.0f, 0.001f);
  EXPECT_NEAR(f.right(0), 0.05f, 0.001f);
}

TEST(AudioMixer, TwoDSamplesIgnoreThreeDAttributes) {
  AudioMixer m;
  AudioSample s = level(100);
  int ch = m.playSample(s, false);
  m.set3dAttributes(ch, {100, 0, 0}, {});
  Frames f = render(m, 1);
  EXPECT_NEAR(f.left(0), 0.5f, 0.002f);
  EXPECT_NEAR(f.right(0), 0.5f, 0.002f);
}

TEST(AudioMixer, DopplerShiftsThePitchByTheSpeedsAlongTheLine) {
  struct Case {
    float doppler, distance;
    SoundVector sourceVelocity, listenerVelocity;
    int frames; // a 1000-frame sample lasts this long
  } cases[] = {
      {1, 1, {0, 0, -170}, {}, 500},      // approaching at half the speed of sound: 2x
      {1, 1, {0, 0, 340}, {}, 2000},      // receding at the speed of sound: 1/2
      {1, 1, {}, {0, 0, 170}, 667},       // listener approaching: 1.5x
      {0, 1, {0, 0, -170}, {}, 1000},     // no doppler
      {0.5f, 1, {0, 0, -170}, {}, 750},   // half the shift
      {1, 2, {0, 0, -170}, {}, 750},      // two units a metre: sound is twice as fast
      {1, 1, {50, 0, 0}, {}, 1000},       // across the line: no shift
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "doppler " << c.doppler << " distance " << c.distance);
    AudioMixer m;
    m.setDopplerFactor(c.doppler);
    m.setDistanceFactor(c.distance);
    m.setListener({}, c.listenerVelocity, {0, 0, 1}, {0, 1, 0});
    m.update3d();
    AudioSample s = level(1000);
    s.threeD = true;
    int ch = m.playSample(s, false);
    m.set3dAttributes(ch, {0, 0, 100}, c.sourceVelocity);
    EXPECT_NEAR(framesUntilEnd(m, ch), c.frames, 2);
  }
}

// ---- Streams and modules -----------------------------------------------------------------

TEST(AudioMixer, StreamsPlayTheirFileOnceAndRestartFromTheTop) {
  audio_test::ScratchDir dir;
  std::vector<int> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int>(i % 1000) * 20;
  audio_test::writeWav(dir.path("long.wav"), kMixerRate, 1, 16, data);
  AudioMixer m;
  auto stream = m.openStream(dir.path("long.wav"), {});
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(m.openStream(dir.path("none.wav"), {}), nullptr);

  int ch = m.playStream(*stream);
  ASSERT_GE(ch, 0);
  Frames f = render(m, 12000);
  for (size_t i : {0u, 999u, 5555u, 11999u}) EXPECT_NEAR(f.right(i), data[i] / 32768.0f, 1e-5f) << i;
  EXPECT_EQ(framesUntilEnd(m, ch), 8000);

  int again = m.playStream(*stream);
  EXPECT_TRUE(m.isPlaying(again));
  EXPECT_NEAR(render(m, 2).right(1), data[1] / 32768.0f, 1e-5f);
  m.stopStream(*stream);
  EXPECT_FALSE(m.isPlaying(again));
  again = m.playStream(*stream);
  stream.reset(); // closing stops it
  EXPECT_FALSE(m.isPlaying(again));
}

// A stream is decoded into a window of frames as it plays and trimmed behind
// it; across the window's edges it mixes as its whole file would.
TEST(AudioMixer, StreamsMixExactlyAsTheirFileFrameByFrame) {
  audio_test::ScratchDir dir;
  for (int channels : {1, 2}) {
    for (int frequency : {kMixerRate, 30011}) {
      SCOPED_TRACE(testing::Message() << channels << " channels at " << frequency << " Hz");
      PcmBuffer file;
      file.channels = channels;
      file.samples = noise(15000, channels);
      audio_test::writeWav(dir.path("s.wav"), kMixerRate, channels, 16,
                           std::vector<int>(file.samples.begin(), file.samples.end()));
      AudioMixer m;
      auto stream = m.openStream(dir.path("s.wav"), {});
      ASSERT_NE(stream, nullptr);
      std::vector<int> handles = {m.playStream(*stream)};
      m.setVolume(handles[0], 201);
      m.setFrequency(handles[0], frequency);
      std::vector<ReferenceVoice> reference = {
          {&file, false, frequency / double(kMixerRate), 201 / 255.0f, 201 / 255.0f}};
      size_t block = 0;
      for (int frames : {1000, 3500, 4096, 1, 5000, 4000, 6000})
        expectBlockAsReference(m, reference, handles, frames, block++);
      EXPECT_TRUE(reference[0].ended);
    }
  }
}

float peak(const Frames& f) {
  float p = 0;
  for (float v : f.data) p = std::max(p, std::fabs(v));
  return p;
}

TEST(AudioMixer, SongsPlayPauseTakeTheirVolumeAndRepeat) {
  audio_test::ScratchDir dir;
  audio_test::writeModule(dir.path("tune.mod"));
  audio_test::writeMidi(dir.path("tune.mid"));
  for (const char* file : {"tune.mod", "tune.mid"}) {
    SCOPED_TRACE(file);
    AudioMixer m;
    auto song = m.loadSong(dir.path(file));
    ASSERT_NE(song, nullptr);
    EXPECT_FALSE(m.isSongPlaying(*song));
    EXPECT_EQ(peak(render(m, 4410)), 0.0f);

    m.playSong(*song);
    EXPECT_TRUE(m.isSongPlaying(*song));
    float loud = peak(render(m, 4410));
    EXPECT_GT(loud, 0.01f);
    m.setSongVolume(*song, 64);
    m.playSong(*song); // the same opening again, at a quarter of the volume
    EXPECT_NEAR(peak(render(m, 4410)), loud * 64 / 255, loud * 0.02f);
    m.setSongPaused(*song, true);
    EXPECT_EQ(peak(render(m, 4410)), 0.0f);
    EXPECT_TRUE(m.isSongPlaying(*song));
    m.setSongPaused(*song, false);
    m.setSongVolume(*song, 255);
    render(m, 10 * kMixerRate); // well past its end
    EXPECT_TRUE(m.isSongPlaying(*song));
    EXPECT_GT(peak(render(m, kMixerRate)), 0.01f);
    m.stopSong(*song);
    EXPECT_FALSE(m.isSongPlaying(*song));
    EXPECT_EQ(peak(render(m, 4410)), 0.0f);
  }
  audio_test::writeBytes(dir.path("text.mod"), "no module");
  audio_test::writeBytes(dir.path("cut.mid"), "MThd");
  // One track of four bytes: a meta event longer than the track, then a note
  // with no end of track after it.
  const std::string header("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x04", 22);
  audio_test::writeBytes(dir.path("overrun.mid"), header + std::string("\0\xFF\x04\x40", 4) + std::string(64, 'x'));
  audio_test::writeBytes(dir.path("no_end.mid"), header + std::string("\0\x90\x3C\x64", 4));
  AudioMixer m;
  for (const char* file : {"text.mod", "cut.mid", "overrun.mid", "no_end.mid", "missing.mod"})
    EXPECT_EQ(m.loadSong(dir.path(file)), nullptr) << file;
}

// A song far shorter than a second repeats from the pass kept in memory, the
// same sound as reopening its file for every repeat; its file removed after
// the first pass, it plays on exactly as a copy that still has its file.
TEST(AudioMixer, ShortMidiSongsRepeatTheirKeptPass) {
  audio_test::ScratchDir dir;
  audio_test::writeMidi(dir.path("short.mid"), 30720); // a note of 6 ms
  audio_test::writeMidi(dir.path("copy.mid"), 30720);
  std::vector<float> played[2];
  for (int i = 0; i < 2; ++i) {
    AudioMixer m;
    auto song = m.loadSong(dir.path(i == 0 ? "short.mid" : "copy.mid"));
    ASSERT_NE(song, nullptr);
    m.playSong(*song);
    played[i] = render(m, 4410).data;
    if (i == 0) std::remove(dir.path("short.mid").c_str());
    const std::vector<float> rest = render(m, 2 * kMixerRate).data;
    played[i].insert(played[i].end(), rest.begin(), rest.end());
    EXPECT_TRUE(m.isSongPlaying(*song));
    EXPECT_GT(peak({rest}), 0.0f); // still sounding, not silence
  }
  EXPECT_TRUE(played[0] == played[1]);
}

// A program may load a MIDI song, free it, and load one again later: the MIDI
// library lives through every round.
TEST(AudioMixer, MidiSongsCanBeLoadedAgainAfterTheLastOneIsFreed) {
  audio_test::ScratchDir dir;
  audio_test::writeMidi(dir.path("tune.mid"));
  audio_test::writeBytes(dir.path("cut.mid"), "MThd");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    AudioMixer m;
    EXPECT_EQ(m.loadSong(dir.path("cut.mid")), nullptr);
    auto song = m.loadSong(dir.path("tune.mid"));
    ASSERT_NE(song, nullptr);
    m.playSong(*song);
    EXPECT_GT(peak(render(m, 4410)), 0.01f);
  }
}

} // namespace
