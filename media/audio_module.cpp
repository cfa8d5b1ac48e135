// Sound, music and CD commands.
#include "runtime/registry.h"

bool audio_create() { return true; }
bool audio_destroy() { return true; }
void audio_link(torva::RegisterCallback) {}
