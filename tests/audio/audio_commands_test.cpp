// The audio commands as compiled code calls them: the registration list, the
// sound model over a mixer with a stand-in device (the tests render it), the
// debug-flag checks, music and CD channels, and the module without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "media/audio.h"
#include "runtime/platform_runtime.h"
#include "runtime/registry.h"
#include "runtime/runtime_string.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/language/command_table.h"
#include "tests/support/run_module.h"

using torva::test::CommandTable;

namespace {

// The table is built from audio_link on first use and then shared by all tests in this file. A
// function-local static also avoids any dependence on the initialization order of other globals.
const CommandTable& table() {
  static const CommandTable t(&audio_link);
  return t;
}

// The command is looked up by its registered text, so the signature must be spelled in full,
// including type marks and a default such as "=1". F is the C++ type the command is called as. It
// is written by hand, and nothing here compares it with the signature.
template <typename F, typename... A> auto call(const char* signature, A... args) {
  return table().call<F>(signature, args...);
}

int LoadSound(const std::string& path) { return call<int(RuntimeString*)>("%LoadSound$filename", newString(path)); }
int Load3DSound(const std::string& path) {
  return call<int(RuntimeString*)>("%Load3DSound$filename", newString(path));
}
int PlayMusic(const std::string& path) { return call<int(RuntimeString*)>("%PlayMusic$midifile", newString(path)); }
int PlaySound(int s) { return call<int(int)>("%PlaySound%sound", s); }
void FreeSound(int s) { call<void(int)>("FreeSound%sound", s); }
void SoundVolume(int s, float v) { call<void(int, float)>("SoundVolume%sound#volume", s, v); }
void SoundPan(int s, float p) { call<void(int, float)>("SoundPan%sound#pan", s, p); }
void SoundPitch(int s, int hz) { call<void(int, int)>("SoundPitch%sound%pitch", s, hz); }
void LoopSound(int s) { call<void(int)>("LoopSound%sound", s); }
// The "=1" belongs to the registered name. The call still passes a mode, since a default in the
// signature is not filled in on the C++ side.
int PlayCDTrack(int track, int mode) { return call<int(int, int)>("%PlayCDTrack%track%mode=1", track, mode); }
int ChannelPlaying(int c) { return call<int(int)>("%ChannelPlaying%channel", c); }
void StopChannel(int c) { call<void(int)>("StopChannel%channel", c); }
void PauseChannel(int c) { call<void(int)>("PauseChannel%channel", c); }
void ResumeChannel(int c) { call<void(int)>("ResumeChannel%channel", c); }
void ChannelPitch(int c, int hz) { call<void(int, int)>("ChannelPitch%channel%pitch", c, hz); }
void ChannelVolume(int c, float v) { call<void(int, float)>("ChannelVolume%channel#volume", c, v); }
void ChannelPan(int c, float p) { call<void(int, float)>("ChannelPan%channel#pan", c, p); }

// A sound handle is the address of its Sound in an int, which lets the tests read the stored
// fields that no command returns. This needs addresses that fit an int.
Sound* soundOf(int handle) { return reinterpret_cast<Sound*>(static_cast<uintptr_t>(handle)); }

// A device that never pulls: the test renders the mixer itself.
class StandInOutput : public platform::AudioOutput {};

TEST(AudioCommands, RegisteredInOrder) {
  const std::vector<std::string> expected = {
      "%LoadSound$filename", "FreeSound%sound", "LoopSound%sound", "SoundPitch%sound%pitch",
      "SoundVolume%sound#volume", "SoundPan%sound#pan", "%PlaySound%sound", "%PlayMusic$midifile",
      "%PlayCDTrack%track%mode=1", "StopChannel%channel", "PauseChannel%channel",
      "ResumeChannel%channel", "ChannelPitch%channel%pitch", "ChannelVolume%channel#volume",
      "ChannelPan%channel#pan", "%ChannelPlaying%channel", "%Load3DSound$filename"};
  // Comparing the whole vectors checks order and count as well as spelling, so a command added,
  // dropped or moved fails here.
  EXPECT_EQ(table().signatures(), expected);
}

// A platform runtime with a recording debugger, and a directory for sound files.
class AudioRuntime : public ::testing::Test {
protected:
  void SetUp() override {
    runtime = createPlatformRuntime(nullptr, "", &debugger, 0);
    ASSERT_NE(runtime, nullptr);
    // audio_create takes no runtime argument and its result is looked for in runtime->audio, so
    // this runtime has to be the active one before a test starts the module.
    activePlatformRuntime = runtime;
  }
  void TearDown() override {
    audio_destroy();
    // The pointer is null when creation failed or when a test has already destroyed the runtime
    // itself.
    if (runtime) destroyPlatformRuntime(runtime);
    activePlatformRuntime = nullptr;
    platform::setAudioOutputOpener({});
    debugMode = 0;
  }

  audio_test::ScratchDir dir;
  torva::test::RecordingDebugger debugger;
  PlatformRuntime* runtime = nullptr;
};

// The audio module started on the stand-in device, with the debug flag set.
class AudioModule : public AudioRuntime {
protected:
  void SetUp() override {
    // The opener has to be in place before audio_create below, or the module would open the
    // default device.
    platform::setAudioOutputOpener(
        [](platform::AudioMixer&) { return std::make_unique<StandInOutput>(); });
    AudioRuntime::SetUp();
    debugMode = 1;
    // The beep is 100 mono frames of 16384, half of full scale, so one channel at full volume
    // renders 0.5. At the mixer's own rate one source frame is one output frame, which makes
    // playing times easy to count.
    audio_test::writeWav(dir.path("beep.wav"), platform::kMixerRate, 1, 16,
                         audio_test::constant(100, 16384));
    ASSERT_TRUE(audio_create());
  }
  void TearDown() override {
    // Closing is checked here, while the runtime still exists. The base TearDown then calls
    // audio_destroy once more with nothing open.
    EXPECT_TRUE(audio_destroy());
    EXPECT_EQ(runtime->audio, nullptr);
    AudioRuntime::TearDown();
  }

  // The left side of the next `frames` frames.
  std::vector<float> listen(int frames) {
    // The mixer writes interleaved stereo, two floats to a frame, so the left side is at the even
    // indexes.
    std::vector<float> out(2 * static_cast<size_t>(frames)), left;
    // With a device that never pulls, rendering is the only thing that moves the channels on.
    // listen is therefore also the clock of these tests: listen(200) lets 200 frames of sound
    // pass, whether or not the result is used.
    runtime->audio->mixer().render(out.data(), frames);
    for (int i = 0; i < frames; ++i) left.push_back(out[2 * i]);
    return left;
  }
};

TEST_F(AudioModule, SoundsPlayOnChannelsThatEndAndAreReused) {
  ASSERT_NE(runtime->audio, nullptr);
  int sound = LoadSound(dir.path("beep.wav"));
  ASSERT_NE(sound, 0);
  EXPECT_EQ(LoadSound(dir.path("missing.wav")), 0);
  int channel = PlaySound(sound);
  ASSERT_NE(channel, 0);
  EXPECT_EQ(ChannelPlaying(channel), 1);
  int other = PlaySound(sound); // the first still plays: a second channel
  EXPECT_NE(other, channel);
  // Two channels at 0.5 each add up to 1.0, which shows that both really sound.
  EXPECT_NEAR(listen(1)[0], 1.0f, 0.01f);
  // With the frame above that makes 201 frames, past the 100 of the beep, so both channels have
  // ended.
  listen(200);
  EXPECT_EQ(ChannelPlaying(channel), 0);
  EXPECT_EQ(PlaySound(sound), channel); // ended: reused, and the old handle follows the new sound
  EXPECT_EQ(ChannelPlaying(channel), 1);
  StopChannel(channel);
  EXPECT_EQ(ChannelPlaying(channel), 0);

  LoopSound(sound);
  channel = PlaySound(sound);
  // Ten times the length of the beep: only looping can keep the channel playing this long.
  listen(1000);
  EXPECT_EQ(ChannelPlaying(channel), 1);
  FreeSound(sound); // stops what it plays
  EXPECT_EQ(ChannelPlaying(channel), 0);
  // The debug flag is set throughout, so this also shows that a missing file is reported by the 0
  // handle alone and not to the debugger.
  EXPECT_TRUE(debugger.events.empty());
}

TEST_F(AudioModule, SoundDefaultsAreStoredTruncatedAndApplyAtTheNextPlay) {
  int sound = LoadSound(dir.path("beep.wav"));
  Sound& s = *soundOf(sound);
  EXPECT_EQ(s.frequency, platform::kMixerRate);
  int playing = PlaySound(sound);
  // The stored numbers match volume * 255 and (pan + 1) * 127.5 with the fraction cut off: 0.5
  // gives 127.5 and is kept as 127. Values out of range are not clamped, so volume 1.5 gives 382.5
  // and is stored as 382, as is pan 2.
  struct Case {
    float volume, pan;
    int storedVolume, storedPan;
  } cases[] = {{0.5f, 0, 127, 127}, {1, 1, 255, 255}, {0, -1, 0, 0}, {1.5f, 2, 382, 382}};
  for (const Case& c : cases) {
    SoundVolume(sound, c.volume);
    SoundPan(sound, c.pan);
    EXPECT_EQ(s.volume, c.storedVolume);
    EXPECT_EQ(s.pan, c.storedPan);
    // Each change clears the flag, and the next PlaySound sets it again, as checked below.
    EXPECT_FALSE(s.defaultsApplied);
  }
  SoundVolume(sound, 0.5f);
  SoundPan(sound, -1);
  SoundPitch(sound, platform::kMixerRate / 2);
  EXPECT_NEAR(listen(1)[0], 0.5f, 0.002f); // the channel already playing keeps its settings
  StopChannel(playing);
  int channel = PlaySound(sound);
  EXPECT_TRUE(s.defaultsApplied);
  // The sample 0.5 is scaled by the stored volume 127 of 255, about 0.249. Pan -1 leaves the left
  // side at full strength, so no further factor comes in.
  EXPECT_NEAR(listen(1)[0], 0.5f * 127 / 255, 0.002f);
  // One frame was rendered above, so this reaches frame 151 of 200. At the full rate the sound
  // would have ended at frame 100.
  listen(150); // at half the rate, 100 frames last 200
  EXPECT_EQ(ChannelPlaying(channel), 1);
}

// The default pan (128) and SoundPan 0 (which stores 127) are both the centre:
// the two sides come out equal, sample for sample.
TEST_F(AudioModule, ACentredSoundIsEqualOnBothSides) {
  // The samples cover both signs, tiny values and the 16-bit maximum, so a rounding difference
  // between the sides would show.
  audio_test::writeWav(dir.path("ramp.wav"), platform::kMixerRate, 1, 16, {-30000, -700, 1, 5000, 12345, 32767});
  int defaultPan = LoadSound(dir.path("ramp.wav"));
  // Loading the same file twice gives two sounds with settings of their own, so one keeps the
  // default pan while the other is changed.
  int panZero = LoadSound(dir.path("ramp.wav"));
  SoundPan(panZero, 0);
  ASSERT_EQ(soundOf(panZero)->pan, 127);
  ASSERT_EQ(soundOf(defaultPan)->pan, 128);
  for (int sound : {defaultPan, panZero}) {
    SCOPED_TRACE(soundOf(sound)->pan);
    ASSERT_NE(PlaySound(sound), 0);
    std::vector<float> out(2 * 8);
    runtime->audio->mixer().render(out.data(), 8);
    // Index 6 is the left side of frame 3, the sample 5000. Without this check two silent sides
    // would pass as equal.
    EXPECT_NE(out[6], 0.0f);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
  }
}

TEST_F(AudioModule, ChannelCommandsSteerTheirChannel) {
  int sound = LoadSound(dir.path("beep.wav"));
  // Looping keeps the channel from ending, so each later check sees only the effect of the command
  // before it.
  LoopSound(sound);
  int channel = PlaySound(sound);
  ChannelVolume(channel, 0.5f);
  EXPECT_NEAR(listen(1)[0], 0.5f * 127 / 255, 0.003f);
  ChannelPan(channel, 1);
  // Hard right takes the left side to exactly zero, not just near it.
  EXPECT_EQ(listen(1)[0], 0.0f);
  // The pan goes back to the centre first, so that the silence below can come only from the pause.
  ChannelPan(channel, 0);
  PauseChannel(channel);
  EXPECT_EQ(listen(1)[0], 0.0f);
  // A paused channel still counts as playing. Code that waits for a channel to end would go on
  // waiting.
  EXPECT_EQ(ChannelPlaying(channel), 1);
  ResumeChannel(channel);
  EXPECT_GT(listen(1)[0], 0.2f);
  ChannelPitch(channel, 0);
  // Pitch 0 does not end the channel either.
  EXPECT_EQ(ChannelPlaying(channel), 1);
  // 0 and handles this module never made are ignored.
  int notAChannel = sound;
  // The sound's handle is a real, non-zero address of the wrong kind, so it shows that the
  // commands tell channels from other objects and do not just test for zero.
  for (int c : {0, notAChannel}) {
    StopChannel(c);
    PauseChannel(c);
    ChannelVolume(c, 0);
    ChannelPitch(c, 1);
    EXPECT_EQ(ChannelPlaying(c), 0);
  }
  EXPECT_EQ(ChannelPlaying(channel), 1);
  EXPECT_TRUE(debugger.events.empty());
}

TEST_F(AudioModule, UnknownSoundsAreAnErrorOnlyWithTheDebugFlag) {
  int sound = LoadSound(dir.path("beep.wav"));
  FreeSound(sound);
  FreeSound(sound); // ignored in every mode
  // Handle 0, which a failed load returns, is no error even with the debug flag set. Only a
  // non-zero handle of a sound that is gone raises one below.
  EXPECT_EQ(PlaySound(0), 0);
  EXPECT_TRUE(debugger.events.empty());
  struct Case {
    const char* what;
    std::function<void()> command;
  } cases[] = {
      {"SoundVolume", [&] { SoundVolume(sound, 1); }}, {"SoundPan", [&] { SoundPan(sound, 1); }},
      {"SoundPitch", [&] { SoundPitch(sound, 100); }}, {"LoopSound", [&] { LoopSound(sound); }},
      {"PlaySound", [&] { PlaySound(sound); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The flag is set again for each command because the second half of the loop clears it.
    debugMode = 1;
    try {
      c.command();
      ADD_FAILURE() << "no error";
    } catch (const tvEx& e) {
      EXPECT_STREQ(e.message, "Sound does not exist");
    }
    debugMode = 0;
    EXPECT_NO_THROW(c.command());
  }
  EXPECT_EQ(PlaySound(sound), 0);
}

TEST_F(AudioModule, MusicIsCachedByNameAndRestartedByTheNextPlay) {
  // Sample i holds i * 10, so a rendered value tells the position in the file. The largest, 19990,
  // still fits 16 bits.
  std::vector<int> ramp(2000);
  for (int i = 0; i < 2000; ++i) ramp[i] = i * 10;
  audio_test::writeWav(dir.path("theme.wav"), platform::kMixerRate, 1, 16, ramp);
  audio_test::writeWav(dir.path("THEME.WAV"), platform::kMixerRate, 1, 16, ramp);
  audio_test::writeModule(dir.path("tune.mod"));

  int stream = PlayMusic(dir.path("theme.wav"));
  ASSERT_NE(stream, 0);
  listen(1000);
  EXPECT_EQ(PlayMusic(dir.path("theme.wav")), stream);
  // Index 1 is the second frame, whose sample is 10. Had the stream gone on from frame 1000
  // instead, it would hold 10010.
  EXPECT_NEAR(listen(2)[1], 10 / 32768.0f, 1e-5f); // from the top again
  ChannelPitch(stream, platform::kMixerRate * 2);
  // Two frames are already played and 1998 remain. At double rate they last 999 output frames, so
  // the stream ends within this call.
  listen(1000);
  EXPECT_EQ(ChannelPlaying(stream), 0);

  // A stream extension in capitals is no stream: the WAV is tried as a module.
  EXPECT_EQ(PlayMusic(dir.path("THEME.WAV")), 0);
  EXPECT_EQ(PlayMusic(dir.path("missing.ogg")), 0);

  int song = PlayMusic(dir.path("tune.mod"));
  ASSERT_NE(song, 0);
  EXPECT_EQ(ChannelPlaying(song), 1);
  ChannelPitch(song, 1); // modules have no pitch: nothing happens
  ChannelPan(song, -1);
  EXPECT_EQ(ChannelPlaying(song), 1);
  // The loudest left sample of the next 4410 frames. Each call moves the song on, so two calls
  // measure different parts of it.
  auto peak = [&] {
    float p = 0;
    for (float v : listen(4410)) p = std::max(p, std::fabs(v));
    return p;
  };
  EXPECT_GT(peak(), 0.05f);
  ChannelVolume(song, 0);
  EXPECT_EQ(peak(), 0.0f);
  StopChannel(song);
  EXPECT_EQ(ChannelPlaying(song), 0);
  // A stopped song keeps its handle under its name, and playing it starts it again.
  EXPECT_EQ(PlayMusic(dir.path("tune.mod")), song);
  EXPECT_EQ(ChannelPlaying(song), 1);

  audio_test::writeMidi(dir.path("tune.mid"));
  int midi = PlayMusic(dir.path("tune.mid"));
  ASSERT_NE(midi, 0);
  EXPECT_EQ(ChannelPlaying(midi), 1);
}

TEST_F(AudioModule, TheCdChannelIsOneHandleAndAlwaysPlaying) {
  int cd = PlayCDTrack(1, 1);
  ASSERT_NE(cd, 0);
  // Neither the track nor the mode makes a new channel.
  for (int mode : {0, 2, 3, 4}) EXPECT_EQ(PlayCDTrack(2, mode), cd);
  EXPECT_EQ(ChannelPlaying(cd), 1);
  ChannelPitch(cd, 100);
  // Stopping has no effect on what ChannelPlaying reports for this handle.
  StopChannel(cd);
  EXPECT_EQ(ChannelPlaying(cd), 1);
}

TEST_F(AudioModule, ThreeDSoundsStartPlacedAndFollowTheListener) {
  int sound = Load3DSound(dir.path("beep.wav"));
  ASSERT_NE(sound, 0);
  // The listener and placement calls are not among the commands registered above, so the test goes
  // to the Audio object directly.
  Audio& audio = *runtime->audio;
  audio.setListenerFactors(1, 1, 1);
  audio.setListener({0, 0, 0}, {}, {0, 0, 1}, {0, 1, 0});
  Channel* c = soundOf(sound)->play3d({10, 0, 0}, {});
  ASSERT_NE(c, nullptr);
  std::vector<float> out(2);
  audio.mixer().render(out.data(), 1);
  EXPECT_NEAR(out[0], 0.0f, 1e-4f);
  // The source is 10 units to the right, and the level falls with distance: 0.5 / 10 = 0.05, all
  // of it on the right side.
  EXPECT_NEAR(out[1], 0.05f, 1e-3f);
  c->set3d({0, 0, 1}, {});
  audio.mixer().render(out.data(), 1);
  // Straight ahead at distance 1 the left side is back at the full 0.5.
  EXPECT_NEAR(out[0], 0.5f, 1e-3f);
}

using AudioWithoutDevice = AudioRuntime;

TEST_F(AudioWithoutDevice, TheModuleRunsAndLoadsGiveZero) {
  audio_test::writeWav(dir.path("beep.wav"), 8000, 1, 16, audio_test::constant(10, 100));
  debugMode = 1;
  // The first pass has an opener that returns nothing, the second the default opener with a driver
  // name SDL does not know. Both must end in the same state.
  for (bool realDevice : {false, true}) {
    SCOPED_TRACE(realDevice ? "SDL without a driver" : "no device");
    std::string driver = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    if (realDevice) setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    else platform::setAudioOutputOpener([](platform::AudioMixer&) { return nullptr; });
    // Starting succeeds without a device. Only runtime->audio stays null, and the commands below
    // cope with that.
    EXPECT_TRUE(audio_create());
    EXPECT_EQ(runtime->audio, nullptr);
    EXPECT_EQ(LoadSound(dir.path("beep.wav")), 0);
    EXPECT_EQ(Load3DSound(dir.path("beep.wav")), 0);
    EXPECT_EQ(PlayMusic(dir.path("beep.wav")), 0);
    EXPECT_EQ(PlayCDTrack(1, 1), 0);
    EXPECT_EQ(PlaySound(0), 0);
    // 1234 is no handle at all, yet with the debug flag set the calls still pass quietly.
    FreeSound(1234);
    StopChannel(1234);
    EXPECT_EQ(ChannelPlaying(1234), 0);
    EXPECT_TRUE(audio_destroy());
    // The default opener has to return before the second pass, which would otherwise never reach
    // SDL.
    platform::setAudioOutputOpener({});
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
  }
  EXPECT_TRUE(debugger.events.empty());
}

// SDL's dummy driver pulls in real time: a tenth of a second ends by itself.
using AudioOnSdlDevice = AudioRuntime;

TEST_F(AudioOnSdlDevice, ASoundPlaysOutAndTheRuntimeClosesTheAudio) {
  // 2205 frames at 22050 Hz are the tenth of a second.
  audio_test::writeWav(dir.path("short.wav"), 22050, 1, 16, audio_test::constant(2205, 1000));
  ASSERT_TRUE(audio_create());
  ASSERT_NE(runtime->audio, nullptr);
  EXPECT_EQ(runtime->openAudio(0), nullptr); // one at a time
  int channel = PlaySound(LoadSound(dir.path("short.wav")));
  ASSERT_NE(channel, 0);
  // Polls every 10 ms and gives up after about 5 seconds, so a channel that never ends fails the
  // check below instead of hanging the run.
  for (int waited = 0; ChannelPlaying(channel) && waited < 5000; waited += 10) runtime->delay(10);
  EXPECT_EQ(ChannelPlaying(channel), 0);
  EXPECT_TRUE(audio_destroy());
  EXPECT_EQ(runtime->audio, nullptr);

  Audio* audio = runtime->openAudio(0);
  ASSERT_NE(audio, nullptr);
  EXPECT_NE(audio->playMusic(dir.path("short.wav"), 0), nullptr);
  destroyPlatformRuntime(runtime); // closes the audio with its channels still open
  // TearDown tests this pointer, so clearing it prevents a second destroy of the same runtime.
  runtime = nullptr;
}

} // namespace
