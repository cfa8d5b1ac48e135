// A movie: a decoder of the file's video, the frame canvas (made through the
// graphics device) that each draw decodes the next frame into, and the file's
// sound, which a thread of its own decodes as it plays on the audio object's
// mixer, from the moment the movie opens until it closes. The graphics device
// opens, owns and closes movies; the movie commands of the 2D graphics module
// are their only users.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/rect.h"

class Audio;
class Canvas;
class GraphicsDevice;
namespace platform {
class MovieDecoder;
class PcmFeedThread;
}

class Movie {
public:
  Movie(GraphicsDevice* device, std::unique_ptr<platform::MovieDecoder> decoder);
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  // Decodes the next frame and stretches it onto (x, y, width, height) of the
  // target's surface, with no origin, viewport or mask (a rectangle that leaves
  // the surface draws nothing). False, drawing nothing, once the video ended.
  bool draw(Canvas& target, int x, int y, int width, int height);

  int getWidth() const { return sourceRect_.right; }
  int getHeight() const { return sourceRect_.bottom; }
  bool isPlaying() const { return playing_; }
  // Null when the frame canvas could not be made; such a movie is never kept.
  Canvas* getCanvas() const { return canvas_; }

private:
  bool decodeFrame();
  void startSound();
  void stopSound();

  bool playing_ = true;
  platform::Rect sourceRect_;
  GraphicsDevice* device_;
  Canvas* canvas_ = nullptr;
  std::unique_ptr<platform::MovieDecoder> decoder_;
  // About 0.75 s of sound at 44100 Hz decoded ahead of the channel.
  static constexpr size_t kSoundBuffer = size_t(1) << 15;

  Audio* audio_ = nullptr; // where the sound plays, while it does
  int soundChannel_ = -1;
  std::unique_ptr<platform::PcmFeedThread> soundThread_;
};
