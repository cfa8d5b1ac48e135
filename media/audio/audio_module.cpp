// Sound, music and CD commands, over the audio object the platform runtime
// opens for this module. Without a sound device the module still runs: loads
// and plays give 0 and everything else does nothing.
#include <cstdint>

#include "media/audio/audio.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"

namespace {

Audio* audio = nullptr;

// The live sound behind a handle. An unknown one is an error with the debug flag
// set; without it the command does nothing rather than touch freed memory.
Sound* checkedSound(int handle) {
  Sound* s = audio ? audio->verifySound(fromHandle<Sound>(handle)) : nullptr;
  if (!s && debugMode) raiseRuntimeError("Sound does not exist");
  return s;
}

// Channel handles are taken as this module's channels; one it never made is ignored.
Channel* channelOf(int handle) {
  return handle && audio ? audio->verifyChannel(fromHandle<Channel>(handle)) : nullptr;
}

// ---- Sounds ---------------------------------------------------------------------

int loadSound(RuntimeString* filename, bool threeD) {
  StringArg name(filename);
  return audio ? toHandle(audio->loadSound(name.str(), threeD)) : 0;
}

int LoadSound(RuntimeString* filename) { return loadSound(filename, false); }

void FreeSound(int sound) {
  if (audio) audio->freeSound(fromHandle<Sound>(sound));
}

void LoopSound(int sound) {
  if (Sound* s = checkedSound(sound)) s->setLoop(true);
}

void SoundPitch(int sound, int pitch) {
  if (Sound* s = checkedSound(sound)) s->setPitch(pitch);
}

void SoundVolume(int sound, float volume) {
  if (Sound* s = checkedSound(sound)) s->setVolume(volume);
}

void SoundPan(int sound, float pan) {
  if (Sound* s = checkedSound(sound)) s->setPan(pan);
}

int PlaySound(int sound) {
  if (!sound) return 0;
  Sound* s = checkedSound(sound);
  return s ? toHandle(s->play()) : 0;
}

// ---- Music and CD -----------------------------------------------------------------

int PlayMusic(RuntimeString* midifile) {
  StringArg name(midifile);
  return audio ? toHandle(audio->playMusic(name.str(), 0)) : 0;
}

int PlayCDTrack(int track, int mode) { return audio ? toHandle(audio->playCdTrack(track, mode)) : 0; }

// ---- Channels ---------------------------------------------------------------------

void StopChannel(int channel) {
  if (Channel* c = channelOf(channel)) c->stop();
}

void PauseChannel(int channel) {
  if (Channel* c = channelOf(channel)) c->setPaused(true);
}

void ResumeChannel(int channel) {
  if (Channel* c = channelOf(channel)) c->setPaused(false);
}

void ChannelPitch(int channel, int pitch) {
  if (Channel* c = channelOf(channel)) c->setPitch(pitch);
}

void ChannelVolume(int channel, float volume) {
  if (Channel* c = channelOf(channel)) c->setVolume(volume);
}

void ChannelPan(int channel, float pan) {
  if (Channel* c = channelOf(channel)) c->setPan(pan);
}

int ChannelPlaying(int channel) {
  Channel* c = channelOf(channel);
  return c && c->isPlaying() ? 1 : 0;
}

int Load3DSound(RuntimeString* filename) { return loadSound(filename, true); }

} // namespace

// ---- Module ------------------------------------------------------------------------

bool audio_create() {
  audio = activePlatformRuntime ? openAudio(*activePlatformRuntime, 0) : nullptr;
  return true;
}

bool audio_destroy() {
  if (audio) closeAudio(*activePlatformRuntime, audio);
  audio = nullptr;
  return true;
}

void audio_link(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%LoadSound$filename", LoadSound);
  TV_REGISTER(reg, "FreeSound%sound", FreeSound);
  TV_REGISTER(reg, "LoopSound%sound", LoopSound);
  TV_REGISTER(reg, "SoundPitch%sound%pitch", SoundPitch);
  TV_REGISTER(reg, "SoundVolume%sound#volume", SoundVolume);
  TV_REGISTER(reg, "SoundPan%sound#pan", SoundPan);
  TV_REGISTER(reg, "%PlaySound%sound", PlaySound);
  TV_REGISTER(reg, "%PlayMusic$midifile", PlayMusic);
  TV_REGISTER(reg, "%PlayCDTrack%track%mode=1", PlayCDTrack);
  TV_REGISTER(reg, "StopChannel%channel", StopChannel);
  TV_REGISTER(reg, "PauseChannel%channel", PauseChannel);
  TV_REGISTER(reg, "ResumeChannel%channel", ResumeChannel);
  TV_REGISTER(reg, "ChannelPitch%channel%pitch", ChannelPitch);
  TV_REGISTER(reg, "ChannelVolume%channel#volume", ChannelVolume);
  TV_REGISTER(reg, "ChannelPan%channel#pan", ChannelPan);
  TV_REGISTER(reg, "%ChannelPlaying%channel", ChannelPlaying);
  TV_REGISTER(reg, "%Load3DSound$filename", Load3DSound);
}
