// The affine canvas transform, all in single precision.
#include "media/gfx/image_transform.h"

#include <algorithm>
#include <cmath>

#include "media/gfx/canvas.h"
#include "media/gfx/graphics_device.h"

namespace {

// The source colour at (sx, sy) in pixels, weighting the four pixels around it;
// pixels outside the viewport read as the mask colour. The result has alpha 0.
uint32_t sampleBilinear(Canvas& source, float sx, float sy) {
  // Pixel centres lie at half-integers, hence the 0.5. At sx = 2.5, u is 2 and du is 0, so one
  // column gets all the weight; at sx = 3.0, columns 2 and 3 get half each. Floor keeps the
  // weights right left of zero: sx = 0.2 gives x0 = -1 and du = 0.7.
  const float u = sx - 0.5f, v = sy - 0.5f;
  const float x0 = std::floor(u), y0 = std::floor(v);
  const float du = u - x0, dv = v - y0;
  const int ix = int(x0), iy = int(y0);
  const uint32_t p00 = source.getPixel(ix, iy), p10 = source.getPixel(ix + 1, iy);
  const uint32_t p01 = source.getPixel(ix, iy + 1), p11 = source.getPixel(ix + 1, iy + 1);
  uint32_t out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    auto c = [shift](uint32_t p) { return float((p >> shift) & 0xFF); };
    // The four weights sum to 1, and the 0.5 makes the truncating cast below round to nearest.
    const float value = c(p00) * (1 - du) * (1 - dv) + c(p10) * du * (1 - dv) + c(p01) * (1 - du) * dv +
                        c(p11) * du * dv + 0.5f;
    out |= uint32_t(int(value)) << shift;
  }
  return out;
}

} // namespace

Canvas* transformCanvas(GraphicsDevice& device, Canvas& source, float a, float b, float c, float d,
                        int hx, int hy, bool filter) {
  const float det = a * d - b * c;
  // The inverse mapping divides by det, so zero is refused here, and so are NaN and infinity.
  if (!(det != 0) || !std::isfinite(det)) return nullptr;
  const float w = float(source.getWidth()), h = float(source.getHeight());
  const float cx[4] = {-float(hx), w - hx, w - hx, -float(hx)};
  const float cy[4] = {-float(hy), -float(hy), h - hy, h - hy};
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    // An affine map turns the rectangle into a parallelogram, so its four corners alone give the
    // extremes.
    const float x = a * cx[i] + c * cy[i], y = b * cx[i] + d * cy[i];
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  minX = std::floor(minX), minY = std::floor(minY);
  const float spanX = std::ceil(maxX) - minX, spanY = std::ceil(maxY) - minY;
  // Sizes no surface can have are refused before they become integers.
  constexpr float kLimit = float(platform::Surface::kMaxSide);
  // Written as a negated range test so that a NaN fails it too. Bounding minX and minY also keeps
  // their conversion to int in range.
  if (!(spanX >= 1 && spanX <= kLimit && spanY >= 1 && spanY <= kLimit && std::fabs(minX) <= kLimit * 4 &&
        std::fabs(minY) <= kLimit * 4))
    return nullptr;
  Canvas* out = device.createCanvas(int(spanX), int(spanY), 0);
  if (!out) return nullptr;
  // The handle point maps to offset 0, which lies -minX, -minY from the new top-left corner.
  out->setHandle(-int(minX), -int(minY));
  out->setMask(source.getMask());

  source.lock();
  out->lock();
  for (int i = 0; i < out->getHeight(); ++i) {
    for (int j = 0; j < out->getWidth(); ++j) {
      // Works backwards from each new pixel's centre, so the result has no holes. With a = 0, b =
      // 1, c = -1, d = 0 and handle (0, 0), a 4 x 2 source gives minX = -2 and a 2 x 4 canvas; its
      // pixel (0, 0) has px = -1.5, py = 0.5, hence sx = 0.5, sy = 1.5: source pixel (0, 1).
      const float px = minX + j + 0.5f, py = minY + i + 0.5f;
      const float sx = (d * px - c * py) / det + hx, sy = (a * py - b * px) / det + hy;
      const uint32_t argb = filter ? sampleBilinear(source, sx, sy)
                                   : source.getPixel(int(std::floor(sx)), int(std::floor(sy)));
      out->setPixel(j, i, argb);
    }
  }
  out->unlock();
  source.unlock();
  return out;
}
