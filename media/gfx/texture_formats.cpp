// Texture format, z-buffer and texture size choices.
#include "media/gfx/texture_formats.h"

#include <algorithm>

// Colour bits are counted over the three masks together: a 5-6-5 layout has 16, an alpha-only one
// has 0.
TextureFormat describeTextureFormat(const platform::PixelLayout& l) {
  TextureFormat f;
  f.format = l;
  f.bits = l.bitCount;
  f.alphaBits = __builtin_popcount(l.alphaMask);
  f.colorBits = __builtin_popcount(l.redMask | l.greenMask | l.blueMask);
  return f;
}

namespace {

// The best format by key among those accepted; ties go to fewer bits, then to
// the earlier entry. Null when none is accepted.
template <typename Accept, typename Key>
const TextureFormat* best(const std::vector<TextureFormat>& formats, Accept accept, Key key) {
  // Points into the caller's vector, so it holds only while that vector is unchanged.
  const TextureFormat* pick = nullptr;
  for (const TextureFormat& f : formats) {
    if (!accept(f)) continue;
    if (!pick || key(f) > key(*pick) || (key(f) == key(*pick) && f.bits < pick->bits)) pick = &f;
  }
  return pick;
}

// Tries limits D, D + 8, ... up to 32 and stops at the first that yields a format.
template <typename Accept, typename Key>
const TextureFormat* bestWithinDepth(const std::vector<TextureFormat>& formats, int depth,
                                     Accept accept, Key key) {
  // At depth 16 the limits are 16, 24 and 32, so a format deeper than the display is taken only
  // when no shallower one is accepted, even if its key is higher.
  for (int limit = depth; limit <= 32; limit += 8) {
    auto within = [&](const TextureFormat& f) { return f.bits <= limit && accept(f); };
    if (const TextureFormat* f = best(formats, within, key)) return f;
  }
  return nullptr;
}

} // namespace

bool chooseTextureFormats(const std::vector<TextureFormat>& formats, int depth, TextureFormatChoice& out) {
  if (depth > 32) return false;
  auto colorBits = [](const TextureFormat& f) { return f.colorBits; };
  auto alphaBits = [](const TextureFormat& f) { return f.alphaBits; };
  // With 8 of its 16 bits in alpha, such a format has at most 8 left for colour, so it serves as
  // colorAlpha only as a last resort.
  auto wide16 = [](const TextureFormat& f) { return f.bits == 16 && f.alphaBits == 8; };

  // Ranked by colour bits alone, and alpha does not disqualify: at depth 16, 5-6-5 with 16 beats
  // 1-5-5-5 with 15.
  const TextureFormat* color = bestWithinDepth(formats, depth, [](auto& f) { return f.colorBits > 0; }, colorBits);
  const TextureFormat* alpha = bestWithinDepth(formats, depth, [](auto& f) { return f.alphaBits > 0; }, alphaBits);
  // Ranked by alpha bits, so here 4-4-4-4 beats 1-5-5-5.
  const TextureFormat* colorAlpha = bestWithinDepth(
      formats, depth, [&](auto& f) { return f.alphaBits > 0 && f.colorBits > 0 && !wide16(f); }, alphaBits);
  if (!colorAlpha) {
    for (const TextureFormat& f : formats)
      if (wide16(f)) colorAlpha = &f; // the last one seen
  }
  // No depth limit applies here: an 8-8-8-8 format with 24 colour bits beats 1-5-5-5 even on a
  // 16-bit display.
  const TextureFormat* masked =
      best(formats, [](auto& f) { return f.alphaBits > 0 && f.colorBits > 0; }, colorBits);
  if (!color || !alpha || !colorAlpha || !masked) return false;
  // Follows the member order of TextureFormatChoice; out is left untouched on failure.
  out = {color->format, alpha->format, colorAlpha->format, masked->format};
  return true;
}

int chooseZBufferDepth(const std::vector<int>& depths, int displayDepth) {
  int held = 0;
  for (int d : depths) {
    if (d == displayDepth) return d;
    // The list need not be sorted: {32, 16} with a display depth of 24 gives 16.
    if (d > held && d < displayDepth) held = d;
  }
  return held;
}

// The rules run in order, each on the result of the one before, and the maximum sizes come last,
// so they win. A zero cap switches its rule off.
void fitTextureSize(int& w, int& h, const platform::TextureCaps& caps) {
  auto pow2 = [](int v) {
    // The smallest power of two not below v, and 1 for zero or less; the stop at 1 << 30 keeps the
    // shift from overflowing.
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
  };
  if (caps.powerOfTwo) w = pow2(w), h = pow2(h);
  if (caps.squareOnly) w = h = std::max(w, h);
  if (caps.maxAspectRatio > 0) {
    // A reference, so raising the shorter side changes the caller's w or h. For 1024 x 16 and a
    // ratio of 8, 1024 / 16 = 64 is too much, and 16 becomes 128.
    int& small = w < h ? w : h;
    int large = std::max(w, h);
    if (small > 0 && caps.maxAspectRatio < large / small) small = large / caps.maxAspectRatio;
  }
  if (caps.minWidth) w = std::max(w, caps.minWidth);
  if (caps.minHeight) h = std::max(h, caps.minHeight);
  if (caps.maxWidth) w = std::min(w, caps.maxWidth);
  if (caps.maxHeight) h = std::min(h, caps.maxHeight);
}
