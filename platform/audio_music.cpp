// Music modules through libxmp.
#include "platform/audio_music.h"

#include <xmp.h>

#include <cstring>

namespace platform {

namespace {
xmp_context contextOf(void* p) { return static_cast<xmp_context>(p); }
} // namespace

std::unique_ptr<ModuleSong> ModuleSong::load(const std::string& path) {
  xmp_context c = xmp_create_context();
  if (!c) return nullptr;
  if (xmp_load_module(c, path.c_str()) != 0) {
    xmp_free_context(c);
    return nullptr;
  }
  return std::unique_ptr<ModuleSong>(new ModuleSong(c));
}

ModuleSong::~ModuleSong() {
  stop();
  xmp_release_module(contextOf(context_));
  xmp_free_context(contextOf(context_));
}

bool ModuleSong::start(int rate) {
  stop();
  started_ = xmp_start_player(contextOf(context_), rate, 0) == 0;
  return started_;
}

void ModuleSong::stop() {
  if (!started_) return;
  xmp_end_player(contextOf(context_));
  started_ = false;
}

bool ModuleSong::render(int16_t* out, int frames) {
  int bytes = frames * 2 * static_cast<int>(sizeof(int16_t));
  // Loop count 0: the song repeats from its restart position without end.
  if (started_ && xmp_play_buffer(contextOf(context_), out, bytes, 0) == 0) return true;
  std::memset(out, 0, static_cast<size_t>(bytes));
  stop();
  return false;
}

} // namespace platform
