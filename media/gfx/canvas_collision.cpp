// Canvas collision masks and pixel-exact overlap tests.
//
// A mask row packs 32 pixels a word, leftmost pixel in bit 31; a bit is set where
// the pixel's colour (alpha ignored) differs from the mask colour. Tests AND the
// words of the two masks, shifting one into the other's alignment.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "media/gfx/canvas.h"

using platform::Rect;

namespace {

struct Box64 {
  int64_t left, top, right, bottom;
};

bool overlap(const Box64& a, const Box64& b) {
  // Right and bottom edges are exclusive, so boxes that only touch do not overlap.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Recomputes words [firstWord, lastWord] of mask rows top..bottom-1 from pixels
// of bytesPerPixel bytes: compare the colour bits with the mask colour's.
template <int Bytes>
void maskWords(uint32_t* mask, int maskWords, const uint8_t* bits, int pitch, int width, int top,
               int bottom, int firstWord, int lastWord, uint32_t colorMask, uint32_t key) {
  for (int y = top; y < bottom; ++y) {
    const uint8_t* row = bits + ptrdiff_t(y) * pitch;
    uint32_t* out = mask + ptrdiff_t(y) * maskWords;
    for (int w = firstWord; w <= lastWord; ++w) {
      // The last word of a row may stand for fewer than 32 pixels: at width 40, word 1 has n = 8.
      // Its other bits stay 0, so the padding never counts as a hit.
      const int x0 = w * 32, n = std::min(32, width - x0);
      const uint8_t* p = row + ptrdiff_t(x0) * Bytes;
      uint32_t word = 0;
      for (int i = 0; i < n; ++i, p += Bytes) {
        uint32_t v;
        if constexpr (Bytes == 3) {
          v = p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        } else {
          std::conditional_t<Bytes == 4, uint32_t, std::conditional_t<Bytes == 2, uint16_t, uint8_t>> t;
          // Copied bytewise because a row need not be aligned for the pixel type.
          std::memcpy(&t, p, Bytes);
          v = t;
        }
        word |= uint32_t((v & colorMask) != key) << (31 - i);
      }
      out[w] = word;
    }
  }
}

} // namespace

bool Canvas::buildMask() {
  if (collisionMask_) return true;
  const uint64_t words = uint64_t(maskWords_) * uint64_t(bounds_.bottom);
  // The mask must be in place before updateMask runs, as that returns at once without one. If
  // memory runs out the callers report no collision.
  collisionMask_.reset(new (std::nothrow) uint32_t[size_t(words)]());
  if (!collisionMask_) return false;
  updateMask(bounds_);
  return true;
}

void Canvas::updateMask(const Rect& rIn) {
  if (!collisionMask_) return;
  Rect r{std::max(rIn.left, 0), std::max(rIn.top, 0), std::min(rIn.right, bounds_.right),
         std::min(rIn.bottom, bounds_.bottom)};
  if (r.empty()) return;
  // When unlock calls this the canvas is already locked, and this only nests; after a drawing call
  // it may be the lock that maps the surface.
  lock();
  if (lockBits_) {
    // Comparing the colour bits of the raw pixels is the same as comparing the
    // low 24 bits of their ARGB values.
    const uint32_t colorMask = format_.redMask | format_.greenMask | format_.blueMask;
    const uint32_t key = maskPixel_ & colorMask;
    // Whole words are recomputed, even where r covers only part of them: columns 40..69 give words
    // 1 and 2, that is pixels 32..95.
    const int first = r.left / 32, last = (r.right - 1) / 32;
    uint32_t* m = collisionMask_.get();
    switch (format_.bytesPerPixel) {
    case 1: maskWords<1>(m, maskWords_, lockBits_, lockPitch_, bounds_.right, r.top, r.bottom, first, last, colorMask, key); break;
    case 2: maskWords<2>(m, maskWords_, lockBits_, lockPitch_, bounds_.right, r.top, r.bottom, first, last, colorMask, key); break;
    case 3: maskWords<3>(m, maskWords_, lockBits_, lockPitch_, bounds_.right, r.top, r.bottom, first, last, colorMask, key); break;
    default: maskWords<4>(m, maskWords_, lockBits_, lockPitch_, bounds_.right, r.top, r.bottom, first, last, colorMask, key); break;
    }
  }
  unlock();
}

bool Canvas::collide(int x1, int y1, Canvas& b, int x2, int y2, bool boxOnly) {
  const int64_t ax = int64_t(x1) - handleX_, ay = int64_t(y1) - handleY_;
  const int64_t bx = int64_t(x2) - b.handleX_, by = int64_t(y2) - b.handleY_;
  const Box64 ba{ax, ay, ax + bounds_.right, ay + bounds_.bottom};
  const Box64 bb{bx, by, bx + b.bounds_.right, by + b.bounds_.bottom};
  if (!overlap(ba, bb)) return false;
  if (boxOnly) return true;
  // Masks are built on the first test that gets past the boxes, so canvases compared only by box
  // never pay for one.
  if (!buildMask() || !b.buildMask()) return false;

  // L starts further left (A on a tie); R's rows start at the overlap's left edge.
  const bool aLeft = ba.left <= bb.left;
  const Canvas& L = aLeft ? *this : b;
  const Canvas& R = aLeft ? b : *this;
  const Box64& lb = aLeft ? ba : bb;
  const Box64& rb = aLeft ? bb : ba;
  const int64_t top = std::max(lb.top, rb.top), bottom = std::min(lb.bottom, rb.bottom);
  const int64_t right = std::min(lb.right, rb.right);
  // Both are columns of L: d is where R begins and e is the last shared column. With L at 0 and R
  // at 40, both 100 wide, d is 40 and e is 99, so shift is 8, first is 1 and n is 2; endMask then
  // keeps the top 4 bits, columns 96..99.
  const int d = int(rb.left - lb.left), e = int(right - lb.left - 1);
  const int shift = d % 32, first = d / 32, n = e / 32 - first;
  const uint32_t endMask = 0xFFFFFFFFu << (31 - e % 32);
  for (int64_t y = top; y < bottom; ++y) {
    const uint32_t* lrow = L.collisionMaskRow(int(y - lb.top)) + first;
    const uint32_t* rrow = R.collisionMaskRow(int(y - rb.top));
    // R's shifted bits can spill into one more word than R has; reading on would take the next
    // row's bits, so 0 stands in.
    auto rword = [&](int k) { return k < R.maskWords_ ? rrow[k] : 0u; };
    uint32_t carry = 0;
    for (int k = 0; k < n; ++k) {
      const uint32_t w = rword(k);
      if (((w >> shift) | carry) & lrow[k]) return true;
      // Holds the low bits of w that the shift pushed out, for the top of the next word. With no
      // shift there are none, and shifting by 32 would be undefined.
      carry = shift ? w << (32 - shift) : 0;
    }
    // The last word is tested apart because only it needs endMask. The start needs no mask: the
    // shift leaves zeros to the left of R.
    if (((rword(n) >> shift) | carry) & lrow[n] & endMask) return true;
  }
  return false;
}

bool Canvas::rectCollide(int x, int y, int rx, int ry, int rw, int rh, bool boxOnly) {
  const Box64 box{int64_t(x) - handleX_, int64_t(y) - handleY_, int64_t(x) - handleX_ + bounds_.right,
                  int64_t(y) - handleY_ + bounds_.bottom};
  const Box64 rect{rx, ry, int64_t(rx) + rw, int64_t(ry) + rh};
  if (!overlap(box, rect)) return false;
  if (boxOnly) return true;
  if (!buildMask()) return false;
  const int64_t top = std::max(box.top, rect.top), bottom = std::min(box.bottom, rect.bottom);
  const int d = int(std::max(box.left, rect.left) - box.left);
  const int e = int(std::min(box.right, rect.right) - box.left - 1);
  const int first = d / 32, last = e / 32;
  // Columns 5..19 give a startMask of 0x07FFFFFF and an endMask of 0xFFFFF000, which together keep
  // just those bits.
  const uint32_t startMask = 0xFFFFFFFFu >> (d % 32), endMask = 0xFFFFFFFFu << (31 - e % 32);
  for (int64_t y = top; y < bottom; ++y) {
    const uint32_t* row = collisionMaskRow(int(y - box.top));
    // When the span starts and ends in the same word both masks must apply at once; tested
    // separately, they would accept pixels outside the rectangle.
    if (first == last) {
      if (row[first] & startMask & endMask) return true;
      continue;
    }
    if ((row[first] & startMask) || (row[last] & endMask)) return true;
    for (int k = first + 1; k < last; ++k)
      if (row[k]) return true;
  }
  return false;
}
