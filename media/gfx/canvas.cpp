// Canvas: drawing state, shapes, blits, locking and pixel access.
//
// Drawing coordinates are widened to 64 bits before the origin is added and the
// rectangles are clipped, so no coordinate a program passes can overflow.
#include "media/gfx/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/lang/float_truncation.h"
#include "media/gfx/font.h"

using platform::Rect;
using platform::Surface;
using platform::SurfaceMemory;

namespace {

// A rectangle with 64-bit edges, right- and bottom-exclusive.
struct Box {
  int64_t left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
};

Box boxOf(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
Rect rectOf(const Box& b) { return {int(b.left), int(b.top), int(b.right), int(b.bottom)}; }

// Clamps r to clip; false when r is empty or does not overlap clip.
bool intersect(const Box& clip, Box& r) {
  // Edges are half-open, so rectangles that merely touch do not overlap: with a clip of 0..10, an
  // r starting at 10 is rejected. On rejection r is left unchanged.
  if (r.empty() || r.left >= clip.right || clip.left >= r.right || r.top >= clip.bottom ||
      clip.top >= r.bottom)
    return false;
  r.left = std::max(r.left, clip.left);
  r.top = std::max(r.top, clip.top);
  r.right = std::min(r.right, clip.right);
  r.bottom = std::min(r.bottom, clip.bottom);
  return true;
}

// Like intersect, and moves each edge of partner by as much as r's was moved, so
// a destination and its source stay the same size and aligned.
bool clipPair(const Box& clip, Box& r, Box& partner) {
  if (r.empty() || r.left >= clip.right || clip.left >= r.right || r.top >= clip.bottom ||
      clip.top >= r.bottom)
    return false;
  // Partner has to move before r's edge is overwritten, because the distance comes from the old
  // edge. With clip.left 0, r.left -5 and partner.left 20, partner.left becomes 25 and r.left 0.
  if (r.left < clip.left) partner.left += clip.left - r.left, r.left = clip.left;
  if (r.top < clip.top) partner.top += clip.top - r.top, r.top = clip.top;
  if (r.right > clip.right) partner.right -= r.right - clip.right, r.right = clip.right;
  if (r.bottom > clip.bottom) partner.bottom -= r.bottom - clip.bottom, r.bottom = clip.bottom;
  return true;
}

// a * b / c, truncated toward zero, exact for any 64-bit operands whose quotient
// fits (as in line clipping, where it lies between the two endpoints).
int64_t mulDiv(int64_t a, int64_t b, int64_t c) {
  int64_t p;
  // The builtin returns true when the product does not fit in 64 bits; p is then wrapped and must
  // not be used, so the long way below takes over.
  if (!__builtin_mul_overflow(a, b, &p)) return p / c;
  bool negative = ((a < 0) != (b < 0)) != (c < 0);
  // Negating in unsigned arithmetic keeps the most negative 64-bit value defined. Working on
  // magnitudes and adding the sign at the end is what makes the result truncate toward zero.
  uint64_t ua = a < 0 ? 0 - uint64_t(a) : uint64_t(a);
  uint64_t ub = b < 0 ? 0 - uint64_t(b) : uint64_t(b);
  uint64_t uc = c < 0 ? 0 - uint64_t(c) : uint64_t(c);
  // 128-bit product from 32-bit halves.
  uint64_t a0 = ua & 0xFFFFFFFFu, a1 = ua >> 32, b0 = ub & 0xFFFFFFFFu, b1 = ub >> 32;
  uint64_t lo = a0 * b0, m1 = a1 * b0, m2 = a0 * b1, hi = a1 * b1;
  // Adds three values below 2^32, so it cannot overflow; its low half becomes the upper half of lo
  // and the rest carries into hi.
  uint64_t mid = (lo >> 32) + (m1 & 0xFFFFFFFFu) + (m2 & 0xFFFFFFFFu);
  lo = (lo & 0xFFFFFFFFu) | (mid << 32);
  hi += (m1 >> 32) + (m2 >> 32) + (mid >> 32);
  // Long division of hi:lo by uc.
  uint64_t q = 0, rem = 0;
  for (int bit = 127; bit >= 0; --bit) {
    rem = rem << 1 | ((bit >= 64 ? hi >> (bit - 64) : lo >> bit) & 1);
    if (rem >= uc) {
      rem -= uc;
      // Quotient bits from 64 upward are dropped, which is why the caller must know that the
      // quotient fits.
      if (bit < 64) q |= uint64_t(1) << bit;
    }
  }
  return negative ? -int64_t(q) : int64_t(q);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and state

Canvas::Canvas(GraphicsDevice* device, SurfacePtr surface, int flags)
    : flags_(flags), device_(device), surface_(std::move(surface)) {
  bounds_ = surface_->bounds();
  format_.setFormat(surface_->layout());
  // Rounds up to whole 32-pixel mask words: a width of 32 needs 1 word, a width of 33 needs 2.
  maskWords_ = (bounds_.right + 31) / 32;
  // setViewport clips against bounds_, and the fromARGB calls below need format_, so both have to
  // be set before this point.
  setViewport(0, 0, bounds_.right, bounds_.bottom);
  maskPixel_ = format_.fromARGB(0);
  colorARGB_ = 0xFFFFFFFFu;
  colorPixel_ = format_.fromARGB(colorARGB_);
  clsPixel_ = format_.fromARGB(0xFF000000u);
  // Mip-map levels are built when the canvas is first used as a texture, so
  // that a canvas made blank and then filled builds them once.
}

Canvas::~Canvas() {
  collisionMask_.reset();
  // The surface is shared and may outlive the canvas, so a lock still held here is released once,
  // however deeply it was nested.
  if (lockCount_ && lockBits_) surface_->unlock();
  backup_.reset();
  removeZBuffer();
}

void Canvas::getViewport(int& x, int& y, int& width, int& height) const {
  x = viewport_.left, y = viewport_.top;
  width = viewport_.width(), height = viewport_.height();
}

void Canvas::setColor(uint32_t argb) {
  // Alpha is forced to opaque, so 0x00FF0000 is stored as 0xFFFF0000. Fills use the converted
  // colorPixel_, while lines write colorARGB_ pixel by pixel; the two must change together.
  colorARGB_ = argb | 0xFF000000u;
  colorPixel_ = format_.fromARGB(colorARGB_);
}

void Canvas::setViewport(int x, int y, int width, int height) {
  Box r{x, y, int64_t(x) + width, int64_t(y) + height};
  // The viewport is kept inside the canvas: x -10 with width 30 on a 100-pixel-wide canvas gives
  // 0..20. A width or height of zero or less, or an area wholly outside, stores a default Rect.
  viewport_ = intersect(boxOf(bounds_), r) ? rectOf(r) : Rect{};
}

// ---------------------------------------------------------------------------
// Drawing

void Canvas::fillRect(const Rect& r, uint32_t pixel) { surface_->fill(r, pixel); }

// Counts one change per call, whatever the size of the area, and refreshes the collision mask only
// if one has been built. The pixels must already be written, since the mask is recomputed from
// them.
void Canvas::afterDrawing(const Rect& affected) {
  countChange();
  if (collisionMask_) updateMask(affected);
}

void Canvas::damage(const Rect& r) { afterDrawing(r); }

void Canvas::cls() {
  fillRect(viewport_, clsPixel_);
  afterDrawing(viewport_);
}

void Canvas::plot(int x, int y) {
  Box r{int64_t(x) + originX_, int64_t(y) + originY_, 0, 0};
  r.right = r.left + 1, r.bottom = r.top + 1;
  if (!intersect(boxOf(viewport_), r)) return;
  fillRect(rectOf(r), colorPixel_);
  afterDrawing(rectOf(r));
}

void Canvas::rect(int x, int y, int width, int height, bool solid) {
  Box whole{int64_t(x) + originX_, int64_t(y) + originY_, 0, 0};
  whole.right = whole.left + width, whole.bottom = whole.top + height;
  Box clipped = whole;
  const Box vp = boxOf(viewport_);
  // A width or height of zero or less makes the box empty, so it ends here with nothing drawn and
  // no change counted.
  if (!intersect(vp, clipped)) return;
  if (solid) {
    fillRect(rectOf(clipped), colorPixel_);
  } else {
    // The sides come from the unclipped rectangle, so one that lies outside the viewport is
    // dropped instead of being redrawn along the viewport's edge. With x -5, width 20 and a
    // viewport starting at 0, the left side vanishes and the right side is drawn in column 14.
    const Box edges[4] = {
        {whole.left, whole.top, whole.right, whole.top + 1},
        {whole.left, whole.top, whole.left + 1, whole.bottom},
        {whole.right - 1, whole.top, whole.right, whole.bottom},
        {whole.left, whole.bottom - 1, whole.right, whole.bottom},
    };
    for (Box e : edges)
      if (intersect(vp, e)) fillRect(rectOf(e), colorPixel_);
  }
  afterDrawing(rectOf(clipped));
}

void Canvas::oval(int xIn, int yIn, int width, int height, bool solid) {
  const int64_t x = int64_t(xIn) + originX_, y = int64_t(yIn) + originY_;
  Box clipped{x, y, x + width, y + height};
  const Box vp = boxOf(viewport_);
  // Past this line width and height are at least 1, which the division by height below relies on.
  if (!intersect(vp, clipped)) return;

  // Single precision throughout, as the shapes are defined.
  const float ry = float(height) * 0.5f;
  const float ratio = float(width) / float(height);
  const float cx = float(x) + float(width) * 0.5f + 0.5f;
  const float cy = float(y) + ry - 0.5f;
  const float ry2 = ry * ry;
  // Gives the half-open span of the oval on one row. For a 10 by 10 oval at 0, 0, cx is 5.5 and cy
  // 4.5; on row 0 hw is about 2.18, giving 3..7, and on row 4 about 4.97, giving 0..10. Rows
  // outside the oval must not be passed, as the square root would get a negative value.
  auto ends = [&](int64_t row, int64_t& l, int64_t& r) {
    float dy = float(row) - cy;
    float hw = std::sqrt(ry2 - dy * dy) * ratio;
    l = floorToInt(cx - hw);
    r = floorToInt(cx + hw);
  };
  auto fill = [&](Box b) {
    if (intersect(vp, b)) fillRect(rectOf(b), colorPixel_);
  };

  if (solid) {
    for (int64_t row = clipped.top; row < clipped.bottom; ++row) {
      int64_t l, r;
      ends(row, l, r);
      if (r > l && l < vp.right && r > vp.left)
        fillRect(rectOf({std::max(l, vp.left), row, std::min(r, vp.right), row + 1}), colorPixel_);
    }
  } else {
    const int64_t mid = floorToInt(cy);
    const int64_t xc = truncateToInt(cx);
    // Each row's ends are joined to the previous row's, so steep sides stay closed;
    // the row just outside the clip joins in so a cut outline still connects.
    auto row = [&](int64_t r, int64_t& pl, int64_t& pr) {
      int64_t l, rr;
      ends(r, l, rr);
      // The left stroke runs from this row's end to the previous row's, and is at least one pixel
      // wide. In the 10 by 10 oval, row 0 spans 3..7 and row 1 spans 1..9, so row 1 draws columns
      // 1 and 2 here and 7 and 8 on the right.
      fill({l, r, std::max(pl, l + 1), r + 1});
      fill({std::min(pr, rr - 1), r, rr, r + 1});
      pl = l, pr = rr;
    };
    // Starting both previous ends at the centre column makes the first row of each half a closed
    // cap. The upper half is drawn down to mid and the lower half up to just below it, so no row
    // is drawn twice.
    int64_t pl = xc, pr = xc;
    for (int64_t r = clipped.top > y ? clipped.top - 1 : clipped.top; r <= mid && r < vp.bottom; ++r)
      row(r, pl, pr);
    pl = pr = xc;
    // clipped.bottom is exclusive, so it already names the row just below the clip; it is used
    // only while the oval still reaches that far. Its pixels are clipped away by fill, but its
    // ends are kept for the next row.
    for (int64_t r = clipped.bottom < y + height ? clipped.bottom : clipped.bottom - 1;
         r > mid && r >= vp.top; --r)
      row(r, pl, pr);
  }
  afterDrawing(rectOf(clipped));
}

void Canvas::blit(int x, int y, Canvas& source, int sx, int sy, int width, int height, bool solid) {
  // It is the source's handle that counts here: the source pixel at its handle lands on x, y when
  // sx and sy are 0.
  Box dst{int64_t(x) + originX_ - source.handleX_, int64_t(y) + originY_ - source.handleY_, 0, 0};
  dst.right = dst.left + width, dst.bottom = dst.top + height;
  Box src{sx, sy, int64_t(sx) + width, int64_t(sy) + height};
  // The first clip trims the target to the viewport and moves the source along; the second trims
  // the source to its own bounds and moves the target back in step. The second can only shrink the
  // target, so it stays inside the viewport and both end up the same size.
  if (!clipPair(boxOf(viewport_), dst, src) || !clipPair(boxOf(source.bounds_), src, dst)) return;
  const Rect d = rectOf(dst), s = rectOf(src);
  if (surface_->layout() == source.surface_->layout()) {
    surface_->blit(d, *source.surface_, s,
                   solid ? std::nullopt : std::optional<uint32_t>(source.maskPixel_));
  } else {
    blitConverted(d, source, s, solid);
  }
  afterDrawing(d);
}

void Canvas::text(int x, int y, std::string_view s) {
  if (!font_) return;
  const int64_t top = int64_t(y) + originY_;
  if (top >= viewport_.bottom || viewport_.top >= top + font_->getHeight()) return;
  int64_t pen = int64_t(x) + originX_;
  if (pen >= viewport_.right) return;
  // Characters wholly left of the viewport are skipped; then characters are
  // taken while they start inside it.
  size_t first = 0;
  for (; first < s.size(); ++first) {
    const int w = font_->getCharWidth(static_cast<unsigned char>(s[first]));
    // A character that is partly visible is kept. With the viewport at 0, pen at -10 and widths of
    // 8, the first character covers -10..-2 and is skipped; the second covers -2..6 and becomes
    // the first one drawn.
    if (pen + w > viewport_.left) break;
    pen += w;
    // x follows pen but stays free of the origin, because render is given program coordinates.
    x += w;
  }
  size_t end = first;
  for (; end < s.size() && pen < viewport_.right; ++end) pen += font_->getCharWidth(static_cast<unsigned char>(s[end]));
  if (end == first) return;
  font_->render(*this, getColor(), x, y, s.substr(first, end - first));
}

// Surfaces of different layouts: each pixel is converted through ARGB; the key
// is compared with the source's own pixel values.
void Canvas::blitConverted(const Rect& d, Canvas& source, const Rect& s, bool solid) {
  uint8_t* out = surface_->lock();
  const uint8_t* in = source.surface_->lock();
  if (out && in) {
    const PixelFormat& sf = source.format_;
    // Shifting a 32-bit value by 32 is undefined, so full depth needs its own case; a depth of 16
    // gives 0xFFFF.
    const uint32_t keyMask = sf.depth >= 32 ? 0xFFFFFFFFu : (1u << sf.depth) - 1;
    const uint32_t key = source.maskPixel_ & keyMask;
    for (int i = 0; i < d.height(); ++i) {
      const uint8_t* p = in + ptrdiff_t(s.top + i) * source.surface_->pitch() + ptrdiff_t(s.left) * sf.bytesPerPixel;
      uint8_t* q = out + ptrdiff_t(d.top + i) * surface_->pitch() + ptrdiff_t(d.left) * format_.bytesPerPixel;
      for (int j = 0; j < d.width(); ++j, p += sf.bytesPerPixel, q += format_.bytesPerPixel) {
        uint32_t raw = sf.loadPixel(p);
        if (!solid && raw == key) continue;
        format_.writePixel(q, sf.toARGB(raw));
      }
    }
  }
  // Either lock may have failed, so only the surfaces that gave a pointer are unlocked.
  if (in) source.surface_->unlock();
  if (out) surface_->unlock();
}

void Canvas::line(int x1In, int y1In, int x2In, int y2In) {
  int64_t x1 = int64_t(x1In) + originX_, y1 = int64_t(y1In) + originY_;
  int64_t x2 = int64_t(x2In) + originX_, y2 = int64_t(y2In) + originY_;
  const int64_t L = viewport_.left, T = viewport_.top, R = viewport_.right, B = viewport_.bottom;
  // Cohen-Sutherland codes: 1 below, 2 above, 4 right, 8 left, 0 inside. In a 100 by 100 viewport
  // at 0, 0, the point (-3, 120) gets 9.
  auto outcode = [&](int64_t x, int64_t y) {
    int c = y > B - 1 ? 1 : y < T ? 2 : 0;
    return c | (x > R - 1 ? 4 : x < L ? 8 : 0);
  };
  // Each pass puts one endpoint on an edge; a handful of passes always suffices.
  for (int pass = 0;; ++pass) {
    int c1 = outcode(x1, y1), c2 = outcode(x2, y2);
    if (!(c1 | c2)) break;
    // A bit common to both codes means that both ends lie beyond the same edge, so nothing of the
    // line is visible.
    if ((c1 & c2) || pass == 8) return;
    const int code = c1 ? c1 : c2;
    const int64_t dx = x2 - x1, dy = y2 - y1;
    int64_t x, y;
    // The divisor cannot be zero: one end is beyond this edge and the other is not, so they differ
    // in that coordinate. From (10, -10) to (30, 30) with T at 0, x becomes 10 + 10 * 20 / 40 = 15
    // and y becomes 0.
    if (code & 1) y = B - 1, x = x1 + mulDiv(B - 1 - y1, dx, dy);
    else if (code & 2) y = T, x = x1 + mulDiv(T - y1, dx, dy);
    else if (code & 4) x = R - 1, y = y1 + mulDiv(R - 1 - x1, dy, dx);
    else x = L, y = y1 + mulDiv(L - x1, dy, dx);
    if (c1) x1 = x, y1 = y;
    else x2 = x, y2 = y;
  }
  if (x1 == x2 && y1 == y2) {
    // Already offset: draw as setPixel would, without adding the origin again.
    lock();
    setPixelFast(int(x1), int(y1), colorARGB_);
    unlock();
    return;
  }
  // No afterDrawing is needed: the outermost unlock sees that the change counter moved and
  // refreshes the collision mask.
  lock();
  writeLinePixels(int(x1), int(y1), int(x2 - x1), int(y2 - y1));
  unlock();
}

// Bresenham from (x, y) over (dx, dy), both ends inside the viewport; one change
// per pixel.
void Canvas::writeLinePixels(int x, int y, int dx, int dy) {
  const int ax = std::abs(dx), ay = std::abs(dy);
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  if (!lockBits_) return;
  const int bpp = format_.bytesPerPixel;
  auto put = [&](int px, int py) {
    format_.writePixel(lockBits_ + ptrdiff_t(py) * lockPitch_ + ptrdiff_t(px) * bpp, colorARGB_);
  };
  int count;
  if (ay < ax) {
    // e starts at minus the long side and gains twice the short side per pixel; on reaching zero
    // the line steps sideways and e drops by twice the long side. For dx 4 and dy 2 this draws
    // (0,0), (1,1), (2,1), (3,2), (4,2).
    int e = -ax;
    count = ax + 1;
    for (int i = 0; i < count; ++i) {
      put(x, y);
      e += 2 * ay;
      if (e >= 0) y += sy;
      x += sx;
      if (e >= 0) e -= 2 * ax;
    }
  } else {
    int e = -ay;
    count = ay + 1;
    for (int i = 0; i < count; ++i) {
      put(x, y);
      e += 2 * ax;
      y += sy;
      if (e >= 0) x += sx, e -= 2 * ay;
    }
  }
  countChange(count);
}

// ---------------------------------------------------------------------------
// Locking and pixels

void Canvas::lock() {
  // Only the outermost lock reaches the surface; nested ones reuse the same bits. The count rises
  // even when the surface could not be locked, so each lock still needs its unlock.
  if (lockCount_++) return;
  lockBits_ = surface_->lock();
  lockPitch_ = lockBits_ ? surface_->pitch() : 0;
  modifiedAtLock_ = getModified();
}

void Canvas::unlock() {
  if (lockCount_ <= 0) return; // an extra unlock changes nothing
  if (lockCount_ == 1) {
    // The mask is refreshed while the count is still 1 and the bits are valid. updateMask locks
    // again, taking the count to 2 and back to 1; if the count were lowered first, its own unlock
    // would come back into this branch.
    if (collisionMask_ && getModified() != modifiedAtLock_) updateMask(bounds_);
    if (lockBits_) surface_->unlock();
    lockBits_ = nullptr;
    lockPitch_ = 0;
  }
  --lockCount_;
}

void Canvas::setPixelFast(int x, int y, uint32_t argb) {
  // The unsigned casts fold both range checks into one, as -1 turns into a huge value that fails
  // the comparison.
  if (!lockBits_ || unsigned(x) >= unsigned(bounds_.right) || unsigned(y) >= unsigned(bounds_.bottom))
    return;
  format_.writePixel(lockBits_ + ptrdiff_t(y) * lockPitch_ + ptrdiff_t(x) * format_.bytesPerPixel, argb);
  countChange();
}

void Canvas::setPixelsFast(int x, int y, const uint32_t* argb, int count) {
  if (!lockBits_ || unsigned(y) >= unsigned(bounds_.bottom) || count <= 0) return;
  // Cuts the run to the surface, while argb is still indexed from the original x. With x -3, count
  // 10 and a width of 5, columns 0..4 take argb[3] to argb[7].
  int64_t first = std::max<int64_t>(x, 0), last = std::min<int64_t>(int64_t(x) + count, bounds_.right);
  if (first >= last) return;
  const int bpp = format_.bytesPerPixel;
  uint8_t* at = lockBits_ + ptrdiff_t(y) * lockPitch_ + ptrdiff_t(first) * bpp;
  const PixelFormat& f = format_;
  if (f.isArgb32()) {
    const uint32_t keep = f.argbKeep();
    for (int64_t i = first; i < last; ++i, at += 4) {
      const uint32_t px = argb[i - x] & keep;
      std::memcpy(at, &px, 4);
    }
  } else {
    for (int64_t i = first; i < last; ++i, at += bpp) f.writePixel(at, argb[i - x]);
  }
  // The whole run counts as one change, where the same pixels written through setPixelFast would
  // count one each.
  countChange();
}

uint32_t Canvas::getPixelFast(int x, int y) const {
  if (!lockBits_ || unsigned(x) >= unsigned(bounds_.right) || unsigned(y) >= unsigned(bounds_.bottom))
    return 0;
  return format_.readPixel(lockBits_ + ptrdiff_t(y) * lockPitch_ + ptrdiff_t(x) * format_.bytesPerPixel);
}

namespace {
bool insideRect(const Rect& r, int64_t x, int64_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
} // namespace

void Canvas::setPixel(int x, int y, uint32_t argb) {
  int64_t px = int64_t(x) + originX_, py = int64_t(y) + originY_;
  if (!insideRect(viewport_, px, py)) return;
  // When this is the outermost lock and a collision mask exists, the unlock recomputes the mask of
  // the whole canvas. Many writes are therefore cheaper inside one surrounding lock.
  lock();
  setPixelFast(int(px), int(py), argb);
  unlock();
}

uint32_t Canvas::getPixel(int x, int y) {
  int64_t px = int64_t(x) + originX_, py = int64_t(y) + originY_;
  // A position outside the viewport reads as the mask colour, and so does a surface that cannot be
  // locked.
  if (!insideRect(viewport_, px, py)) return getMask();
  lock();
  uint32_t argb = lockBits_ ? getPixelFast(int(px), int(py)) : getMask();
  unlock();
  return argb;
}

void Canvas::copyPixelFast(int x, int y, Canvas& source, int sx, int sy) {
  const int bpp = format_.bytesPerPixel;
  // Bytes are copied as they are, without conversion, so both canvases must be locked and have the
  // same pixel size of at least 2 bytes; otherwise nothing happens.
  if (!lockBits_ || !source.lockBits_ || source.format_.bytesPerPixel != bpp || bpp < 2) return;
  if (unsigned(x) >= unsigned(bounds_.right) || unsigned(y) >= unsigned(bounds_.bottom) ||
      unsigned(sx) >= unsigned(source.bounds_.right) || unsigned(sy) >= unsigned(source.bounds_.bottom))
    return;
  std::memmove(lockBits_ + ptrdiff_t(y) * lockPitch_ + ptrdiff_t(x) * bpp,
               source.lockBits_ + ptrdiff_t(sy) * source.lockPitch_ + ptrdiff_t(sx) * bpp, size_t(bpp));
}

void Canvas::copyPixel(int x, int y, Canvas& source, int sx, int sy) {
  int64_t dx = int64_t(x) + originX_, dy = int64_t(y) + originY_;
  int64_t px = int64_t(sx) + source.originX_, py = int64_t(sy) + source.originY_;
  if (!insideRect(viewport_, dx, dy) || !insideRect(source.viewport_, px, py)) return;
  lock();
  // The source may be this same canvas; the nested lock count makes that work.
  source.lock();
  copyPixelFast(int(dx), int(dy), source, int(px), int(py));
  source.unlock();
  unlock();
}

// ---------------------------------------------------------------------------
// 3D support and display loss

platform::Surface* Canvas::texSurface() {
  int now = getModified();
  // The separate flag is needed because modifiedAtMipmap_ starts at 0, which equals the counter of
  // a canvas not yet drawn on.
  if (!mipmapsBuilt_ || now != modifiedAtMipmap_) {
    buildMipmaps(*surface_);
    modifiedAtMipmap_ = now;
    mipmapsBuilt_ = true;
  }
  return surface_.get();
}

bool Canvas::attachZBuffer(int bitDepth) {
  if (hasZBuffer_) return true;
  hasZBuffer_ = surface_->attachZBuffer(bitDepth);
  return hasZBuffer_;
}

void Canvas::removeZBuffer() {
  // Detaches only a buffer that was attached through this canvas, so repeated calls and the
  // destructor's call do nothing more.
  if (hasZBuffer_) surface_->removeZBuffer();
  hasZBuffer_ = false;
}

void Canvas::backup() {
  backup_.reset();
  if (surface_->desc().memory == SurfaceMemory::system) return;
  platform::SurfaceDesc d{bounds_.right, bounds_.bottom, surface_->layout(), SurfaceMemory::system};
  backup_ = Surface::create(d);
  // A copy that failed is thrown away at once, so restore cannot put back pixels that were never
  // saved.
  if (backup_ && !backup_->blit(bounds_, *surface_, bounds_)) backup_.reset();
}

void Canvas::restore() {
  if (!backup_) return;
  surface_->blit(bounds_, *backup_, bounds_);
  // The backup serves once; a second restore without a new backup does nothing.
  backup_.reset();
}
