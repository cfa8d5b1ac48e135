// SDL2's audio device as the mixer's output.
#include "platform/audio_output.h"

#include <SDL.h>
#include <dlfcn.h>

namespace platform {

namespace {

void ignoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib writes a line on standard error for every step that fails while SDL
// looks for a device, and a machine without a sound card is an ordinary case
// here. Its error handler is made silent in the library SDL loads (one instance
// per process, so loading it here first reaches SDL's), which stays loaded.
void silenceSoundLibrary() {
  static const bool done = [] {
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
      using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
      using SetHandler = int (*)(Handler);
      if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&ignoreSoundLibraryError);
    }
    return true;
  }();
  (void)done;
}

class SdlAudioOutput : public AudioOutput {
public:
  ~SdlAudioOutput() override {
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool open(AudioMixer& mixer) {
    silenceSoundLibrary();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystem_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = mixer.rate();
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioOutput::pull;
    want.userdata = &mixer;
    // No changes allowed: SDL converts to whatever the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) return false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

private:
  static void SDLCALL pull(void* mixer, Uint8* stream, int bytes) {
    int frames = bytes / static_cast<int>(2 * sizeof(float));
    static_cast<AudioMixer*>(mixer)->render(reinterpret_cast<float*>(stream), frames);
  }

  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
};

AudioOutputOpener& opener() {
  static AudioOutputOpener o;
  return o;
}

} // namespace

void setAudioOutputOpener(AudioOutputOpener o) { opener() = std::move(o); }

std::unique_ptr<AudioOutput> openAudioOutput(AudioMixer& mixer) {
  if (opener()) return opener()(mixer);
  auto out = std::make_unique<SdlAudioOutput>();
  if (!out->open(mixer)) return nullptr;
  return out;
}

std::unique_ptr<AudioKit> openAudioKit(int rate, int channels) {
  auto kit = std::make_unique<AudioKit>(rate, channels);
  kit->output = openAudioOutput(kit->mixer);
  if (!kit->output) return nullptr;
  return kit;
}

} // namespace platform
