// Small movie files written by the tests themselves with FFmpeg's encoders: a
// lossless video whose frames are told apart by colour, and a tone as sound.
#pragma once

#include <cstdint>
#include <string>

namespace images_test {

struct MovieSpec {
  int width = 16;
  int height = 8;
  int frames = 3;
  bool sound = false; // a square tone at 22050 Hz, mono, as long as the video
};

// The colour of pixel (x, y) of frame i as 0xRRGGBB: the left half red with
// green i * 40, the right half blue with green 255 - i * 40.
uint32_t movieColor(const MovieSpec& spec, int frame, int x, int y);

// Writes the movie as an AVI file; false (with the reason) when no lossless
// video encoder is available or writing fails.
bool writeTestMovie(const std::string& path, const MovieSpec& spec, std::string& why);

} // namespace images_test
