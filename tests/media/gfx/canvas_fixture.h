// Canvases over fresh software surfaces, and pixel pictures for comparing them.
#pragma once

#include <memory>
#include <string>

#include "media/gfx/canvas.h"
#include "platform/video/surface.h"

inline std::unique_ptr<Canvas> makeCanvas(int w, int h,
                                          const platform::PixelLayout& layout = platform::kX8R8G8B8,
                                          int flags = 0, bool mipmapped = false) {
  platform::SurfaceDesc d{w, h, layout, platform::SurfaceMemory::video};
  d.mipmapped = mipmapped;
  return std::make_unique<Canvas>(nullptr, platform::Surface::create(d), flags);
}

// The pixel at x, y of the surface, whatever the canvas's origin and viewport.
inline uint32_t pixelAt(Canvas& c, int x, int y) {
  c.lock();
  uint32_t argb = c.getPixelFast(x, y);
  c.unlock();
  return argb;
}

// One character per pixel, rows separated by '\n': '.' where the pixel equals
// background, 'X' elsewhere.
inline std::string picture(Canvas& c, uint32_t background = 0xFF000000u) {
  std::string s;
  for (int y = 0; y < c.getHeight(); ++y) {
    for (int x = 0; x < c.getWidth(); ++x) s += pixelAt(c, x, y) == background ? '.' : 'X';
    s += '\n';
  }
  return s;
}
