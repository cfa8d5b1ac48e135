// What a graphics device takes from the display it was opened on: the front and
// back stores it draws into, vertical-blank and scan-line queries, presenting,
// and the capabilities that decide surface placement and texture formats.
// The display layer on SDL2 fills this in for real windows and full screens;
// NullDisplay gives plain memory stores, so a device runs without any window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/video/pixel_layout.h"
#include "platform/video/surface.h"

namespace platform {

// Video memory that every display reports: surfaces said to live there are
// charged against it, and a creation past it falls back to system memory.
inline constexpr uint64_t kVideoMemoryBudget = 64ull << 20;

// Texture size rules of the 3D layer (every limit applies only when non-zero).
struct TextureCaps {
  bool powerOfTwo = true;
  bool squareOnly = false;
  int maxAspectRatio = 0;
  int minWidth = 0, minHeight = 0;
  int maxWidth = 2048, maxHeight = 2048;
};

class Display {
public:
  virtual ~Display() = default;

  // The same surface twice in the windowed modes.
  virtual std::shared_ptr<Surface> frontSurface() = 0;
  virtual std::shared_ptr<Surface> backSurface() = 0;

  virtual void waitVerticalBlank() {}
  virtual int scanLine() { return 0; }
  virtual void restoreDisplayMode() {}

  virtual uint64_t videoMemoryTotal() const { return kVideoMemoryBudget; }
  virtual TextureCaps textureCaps() const { return {}; }
  // The texture and z-buffer formats of the 3D layer, in its enumeration order.
  virtual std::vector<PixelLayout> textureFormats() const;
  virtual std::vector<int> zBufferDepths() const { return {16, 24, 32}; }
};

// Memory stores of a fixed size and layout, one surface or two.
class NullDisplay : public Display {
public:
  NullDisplay(int width, int height, const PixelLayout& layout = kX8R8G8B8, bool flipChain = false);

  std::shared_ptr<Surface> frontSurface() override { return front_; }
  std::shared_ptr<Surface> backSurface() override { return back_; }

private:
  std::shared_ptr<Surface> front_;
  std::shared_ptr<Surface> back_;
};

} // namespace platform
