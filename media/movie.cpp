// Movies: opening through the graphics device, decoding one frame per draw into
// the frame canvas, stretching it onto the target, the sound streamed to the
// mixer, and the movie commands of the 2D graphics module.
#include "media/movie.h"

#include <algorithm>

#include "media/audio.h"
#include "media/canvas.h"
#include "media/graphics_device.h"
#include "media/graphics_module.h"
#include "media/handle_set.h"
#include "platform/movie_decoder.h"
#include "platform/pcm_feed.h"
#include "platform/program_path.h"
#include "runtime/platform_runtime.h"
#include "runtime/registry.h"
#include "runtime/runtime_string.h"
#include "runtime/thunk.h"

// ---- The movie ----------------------------------------------------------------------

Movie::Movie(GraphicsDevice* device, std::unique_ptr<platform::MovieDecoder> decoder)
    : device_(device), decoder_(std::move(decoder)) {
  const int width = decoder_->width(), height = decoder_->height();
  canvas_ = device_->createCanvas(width, height, 0);
  sourceRect_ = {0, 0, width, height};
  if (canvas_) startSound();
}

Movie::~Movie() {
  stopSound();
  device_->freeCanvas(canvas_);
}

// The sound streams from the file while the movie is open: a thread decodes it
// into a bounded feed, and a channel of the audio object (when one is open)
// plays the feed at the file's own rate.
void Movie::startSound() {
  Audio* audio = activePlatformRuntime ? activePlatformRuntime->audio : nullptr;
  if (!audio) return;
  std::unique_ptr<platform::SoundDecoder> sound = decoder_->openSound();
  if (!sound) return;
  soundThread_ = std::make_unique<platform::PcmFeedThread>(std::move(sound), kSoundBuffer);
  soundChannel_ = audio->mixer().playFeed(soundThread_->feed(), false);
  if (soundChannel_ == platform::kNoChannel) {
    soundThread_.reset();
    return;
  }
  audio_ = audio;
}

// The audio object may have closed before the display (at the end of a run);
// its mixer, and with it the sound's channel, is gone already then. Either way
// the decoding thread ends here.
void Movie::stopSound() {
  if (audio_ && activePlatformRuntime && activePlatformRuntime->audio == audio_)
    audio_->mixer().stop(soundChannel_);
  audio_ = nullptr;
  soundThread_.reset();
}

// Decodes the next frame into the frame canvas. The decoder writes every
// layout a display has; any other ends the movie.
bool Movie::decodeFrame() {
  canvas_->lock();
  uint8_t* bits = canvas_->getLockBits();
  const bool decoded = bits && decoder_->nextFrame(bits, canvas_->getLockPitch(), canvas_->getFormat().layout());
  canvas_->unlock();
  if (decoded) canvas_->damage(sourceRect_);
  return decoded;
}

bool Movie::draw(Canvas& target, int x, int y, int width, int height) {
  if (!playing_) return false;
  if (!decodeFrame()) {
    playing_ = false;
    return false;
  }
  platform::Surface& dst = *target.getSurface();
  platform::Surface& src = *canvas_->getSurface();
  const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  // A rectangle that does not lie wholly on the target draws nothing.
  if (x >= 0 && y >= 0 && width > 0 && height > 0 && right <= dst.width() && bottom <= dst.height()) {
    const platform::Rect to{x, y, int(right), int(bottom)};
    if (dst.layout() == src.layout()) {
      dst.stretchBlit(to, src, sourceRect_);
    } else {
      copySurfaceScaled(dst, x, y, width, height, src, 0, 0, sourceRect_.right, sourceRect_.bottom);
    }
  }
  // The change is counted whether or not the copy was made.
  const auto clampX = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, dst.width())); };
  const auto clampY = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, dst.height())); };
  target.damage({clampX(x), clampY(y), clampX(right), clampY(bottom)});
  return playing_;
}

// ---- The device's movies ------------------------------------------------------------------

Movie* GraphicsDevice::openMovie(const std::string& file) {
  std::unique_ptr<platform::MovieDecoder> decoder = platform::MovieDecoder::open(resolveProgramPath(file));
  if (!decoder) return nullptr;
  auto movie = std::make_unique<Movie>(this, std::move(decoder));
  if (!movie->getCanvas()) return nullptr;
  return movies_.add(std::move(movie));
}

Movie* GraphicsDevice::verifyMovie(const void* movie) const {
  return movies_.find(static_cast<const Movie*>(movie));
}

void GraphicsDevice::closeMovie(Movie* movie) {
  movies_.destroy(movie);
}

// ---- Commands -------------------------------------------------------------------------------
// Programs pass movie handles unchecked; a handle that names no open movie of
// the display is still never followed: the command does nothing and gives 0.

namespace {

Movie* liveMovie(int handle) {
  return activeGraphicsDevice ? activeGraphicsDevice->verifyMovie(fromHandle<Movie>(handle)) : nullptr;
}

int OpenMovie(RuntimeString* file) {
  StringArg name(file);
  return activeGraphicsDevice ? toHandle(activeGraphicsDevice->openMovie(name.str())) : 0;
}

int DrawMovie(int handle, int x, int y, int w, int h) {
  int playing = 0;
  Movie* movie = liveMovie(handle);
  if (movie && graphicsState.currentBuffer) {
    if (w < 0) w = movie->getWidth();
    if (h < 0) h = movie->getHeight();
    playing = movie->draw(*graphicsState.currentBuffer, x, y, w, h) ? 1 : 0;
  }
  pumpOrStop();
  return playing;
}

int MovieWidth(int handle) {
  Movie* movie = liveMovie(handle);
  return movie ? movie->getWidth() : 0;
}

int MovieHeight(int handle) {
  Movie* movie = liveMovie(handle);
  return movie ? movie->getHeight() : 0;
}

int MoviePlaying(int handle) {
  Movie* movie = liveMovie(handle);
  return movie && movie->isPlaying() ? 1 : 0;
}

void CloseMovie(int handle) {
  if (Movie* movie = liveMovie(handle)) activeGraphicsDevice->closeMovie(movie);
}

} // namespace

void linkMovieCommands(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%OpenMovie$file", OpenMovie);
  TV_REGISTER(reg, "%DrawMovie%movie%x=0%y=0%w=-1%h=-1", DrawMovie);
  TV_REGISTER(reg, "%MovieWidth%movie", MovieWidth);
  TV_REGISTER(reg, "%MovieHeight%movie", MovieHeight);
  TV_REGISTER(reg, "%MoviePlaying%movie", MoviePlaying);
  TV_REGISTER(reg, "CloseMovie%movie", CloseMovie);
}
