// Movie files through FFmpeg's libraries (libavformat, libavcodec, libswscale):
// the file's main video stream decoded one frame per call, in file order and
// with no clock, into pixel memory of a surface layout, and its main audio
// stream as a sound decoder that turns it into 16-bit PCM as it is read. Files are read through the local file
// protocol only, so a name can never make the decoder open a network address or
// another program's output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pixel_layout.h"
#include "platform/sound_decoders.h"

namespace platform {

class MovieDecoder {
public:
  // Null when the file cannot be opened, has no video stream that decodes, or
  // holds only a still picture (an image file, cover art). The path is used as
  // given.
  static std::unique_ptr<MovieDecoder> open(const std::string& path);
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // The size of the video as the file describes it; every frame is scaled to it.
  int width() const { return width_; }
  int height() const { return height_; }

  // Whether nextFrame writes pixels of this layout itself.
  static bool writesLayout(const PixelLayout& layout);
  // Decodes the next frame into width() x height() pixels of the layout at
  // `pixels`, `pitch` bytes a row. False, writing nothing, at the end of the
  // stream, after a decoding failure, or for a layout writesLayout refuses.
  bool nextFrame(uint8_t* pixels, int pitch, const PixelLayout& layout);

  // The main audio stream from its start, read through a demuxer of its own
  // (so another thread may read it): one or two channels (the first two of a
  // file with more) at the rate of its first frame, to the end of the file.
  // Null when the file has no audio stream or none of it decodes.
  std::unique_ptr<SoundDecoder> openSound() const;

private:
  struct Stream; // an open demuxer and decoder of one stream
  class Sound;
  MovieDecoder(std::unique_ptr<Stream> video, std::string path);

  std::unique_ptr<Stream> video_;
  std::string path_;
  int width_ = 0;
  int height_ = 0;
  bool ended_ = false;
};

} // namespace platform
