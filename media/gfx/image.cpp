// The image record: its frames and their release.
#include "media/gfx/image.h"

#include <algorithm>
#include <utility>

#include "media/gfx/graphics_device.h"

// Owns a list of frame canvases and frees them through the device reference, so the device must
// outlive the image.
Image::Image(GraphicsDevice& device, std::vector<Canvas*> frames)
    : device_(device), frames_(std::move(frames)) {}

Image::~Image() { freeFrames(); }

bool Image::holds(const Canvas* canvas) const {
  return canvas && std::find(frames_.begin(), frames_.end(), canvas) != frames_.end();
}

// The old frames are freed first, so the new list must contain none of them.
void Image::replaceFrames(std::vector<Canvas*> frames) {
  freeFrames();
  frames_ = std::move(frames);
}

void Image::freeFrames() {
  for (Canvas* c : frames_) device_.freeCanvas(c);
  frames_.clear();
}
