// Mip-map levels: each pixel of a level is the mean of the 2 x 2 block (or the
// pair, for a level one pixel wide or high) above it, per 8-bit ARGB component,
// rounded down.
#include "media/gfx/canvas.h"

namespace {

uint32_t mean2(uint32_t p, uint32_t q) {
  return ((p >> 1) & 0x7F7F7F7Fu) + ((q >> 1) & 0x7F7F7F7Fu) +
         ((((p & 0x01010101u) + (q & 0x01010101u)) >> 1) & 0x01010101u);
}

uint32_t mean4(uint32_t p, uint32_t q, uint32_t r, uint32_t s) {
  return ((p >> 2) & 0x3F3F3F3Fu) + ((q >> 2) & 0x3F3F3F3Fu) + ((r >> 2) & 0x3F3F3F3Fu) +
         ((s >> 2) & 0x3F3F3F3Fu) +
         ((((p & 0x03030303u) + (q & 0x03030303u) + (r & 0x03030303u) + (s & 0x03030303u)) >> 2) &
          0x03030303u);
}

} // namespace

void buildMipmaps(platform::Surface& surface) {
  for (platform::Surface* upper = &surface; platform::Surface* lower = upper->nextMipLevel();
       upper = lower) {
    // A level that cannot be locked ends the rebuild; the levels below keep
    // their old pixels until the next one. The lower level is locked only once
    // the upper one is, since it may take memory left unset for this loop to fill.
    const uint8_t* in = upper->lock();
    if (!in) return;
    uint8_t* out = lower->lockToOverwrite();
    if (!out) {
      upper->unlock();
      return;
    }
    const PixelFormat uf(upper->layout()), lf(lower->layout());
    const int ub = uf.bytesPerPixel, lb = lf.bytesPerPixel, up = upper->pitch(), lp = lower->pitch();
    auto at = [&](int x, int y) { return uf.readPixel(in + ptrdiff_t(y) * up + ptrdiff_t(x) * ub); };
    for (int y = 0; y < lower->height(); ++y) {
      for (int x = 0; x < lower->width(); ++x) {
        uint32_t v;
        if (upper->width() == 1) v = mean2(at(0, 2 * y), at(0, 2 * y + 1));
        else if (upper->height() == 1) v = mean2(at(2 * x, 0), at(2 * x + 1, 0));
        else v = mean4(at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1));
        lf.writePixel(out + ptrdiff_t(y) * lp + ptrdiff_t(x) * lb, v);
      }
    }
    upper->unlock();
    lower->unlock();
  }
}
