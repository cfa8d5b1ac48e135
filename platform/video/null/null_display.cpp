// The display stand-in: plain memory stores, no window.
#include "platform/video/display.h"

namespace platform {

NullDisplay::NullDisplay(int width, int height, const PixelLayout& layout, bool flipChain) {
  SurfaceDesc d{width, height, layout, SurfaceMemory::video};
  front_ = Surface::create(d);
  back_ = flipChain ? Surface::create(d) : front_;
}

} // namespace platform
