// The display stand-in: plain memory stores, no window.
#include "platform/video/display.h"

namespace platform {

std::vector<PixelLayout> Display::textureFormats() const {
  return {kR5G6B5, kX1R5G5B5, kA1R5G5B5, kA4R4G4B4, kX8R8G8B8, kA8R8G8B8};
}

NullDisplay::NullDisplay(int width, int height, const PixelLayout& layout, bool flipChain) {
  SurfaceDesc d{width, height, layout, SurfaceMemory::video};
  front_ = Surface::create(d);
  back_ = flipChain ? Surface::create(d) : front_;
}

} // namespace platform
