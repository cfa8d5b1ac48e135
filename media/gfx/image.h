// The image: the language's 2D sprite, a list of frame canvases of one size,
// each with its own handle (hot spot) and mask colour. The image owns its frames
// and frees them through the graphics device that made them; the image commands
// (media/gfx/image_module.cpp) keep every live image.
#pragma once

#include <cstddef>
#include <vector>

class Canvas;
class GraphicsDevice;

class Image {
public:
  Image(GraphicsDevice& device, std::vector<Canvas*> frames);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const std::vector<Canvas*>& frames() const { return frames_; }
  size_t frameCount() const { return frames_.size(); }
  // Null for a frame index outside the image.
  Canvas* frame(size_t index) const { return index < frames_.size() ? frames_[index] : nullptr; }
  bool holds(const Canvas* canvas) const;

  // Puts new frames in place of the old ones, which are freed.
  void replaceFrames(std::vector<Canvas*> frames);

private:
  void freeFrames();

  GraphicsDevice& device_;
  std::vector<Canvas*> frames_;
};
