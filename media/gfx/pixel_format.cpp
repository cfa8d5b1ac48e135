// Pixel formats: the shift pairs and one compiled pair of routines per layout.
//
// The layouts the run-time makes each get routines whose masks and shifts are
// compile-time constants, so converting a pixel is a handful of instructions
// with no branch on the format; any other layout takes the general routines,
// which read the same shifts from the record.
#include "media/gfx/pixel_format.h"

#include <cstring>

using platform::PixelLayout;

namespace {

// The lowest bit of each channel within ARGB, in the order of shifts[].
constexpr int kChannelBase[4] = {24, 16, 8, 0};

// For a red mask of 0xF800 and base 16, low is 11 and width is 5, so argbShift is 16 + 8 - 5 = 19:
// that brings the top five bits of red down to bit 0, ready to go up by 11.
constexpr PixelFormat::ShiftPair shiftPairOf(uint32_t mask, int base) {
  PixelFormat::ShiftPair p{uint8_t(base), 0};
  // A zero mask must leave here, since the search for its lowest set bit would find none.
  if (!mask) return p;
  int low = 0;
  while (!(mask >> low & 1)) ++low;
  int width = 0;
  while (low + width < 32 && (mask >> (low + width) & 1)) ++width;
  // Negative when a channel near bit 0 is wider than 8 bits, such as a 10-bit blue (0 + 8 - 10);
  // it is then held at 0, as a shift count cannot be negative.
  int argb = base + 8 - width;
  p.argbShift = uint8_t(argb < 0 ? 0 : argb);
  p.maskShift = uint8_t(low);
  return p;
}

// Channels the layout lacks read back as full, so a pixel without alpha bits comes out opaque.
constexpr uint32_t fillOf(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a ? 0 : 0xFF000000u) | (r ? 0 : 0x00FF0000u) | (g ? 0 : 0x0000FF00u) | (b ? 0 : 0x000000FFu);
}

// Goes through memcpy because a pixel's address need not be aligned for its size. An unsupported
// byte count reads as 0, and store() then writes nothing.
inline uint32_t load(const uint8_t* p, int bytes) {
  switch (bytes) {
  case 1: return p[0];
  case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
  // Three bytes are read as one and two, so the byte after the pixel, which may lie past the end
  // of the memory, is not touched; store() spares it likewise.
  case 3: { uint16_t hi; std::memcpy(&hi, p + 1, 2); return p[0] | uint32_t(hi) << 8; }
  case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
  default: return 0;
  }
}

inline void store(uint8_t* p, int bytes, uint32_t v) {
  switch (bytes) {
  case 1: p[0] = uint8_t(v); break;
  case 2: { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); break; }
  case 3: { p[0] = uint8_t(v); uint16_t hi = uint16_t(v >> 8); std::memcpy(p + 1, &hi, 2); break; }
  case 4: std::memcpy(p, &v, 4); break;
  default: break;
  }
}

// Conversion with the masks as template constants.
template <uint32_t A, uint32_t R, uint32_t G, uint32_t B, int Bytes> struct FixedLayout {
  static constexpr PixelFormat::ShiftPair a = shiftPairOf(A, 24), r = shiftPairOf(R, 16),
                                          g = shiftPairOf(G, 8), b = shiftPairOf(B, 0);
  static constexpr uint32_t kFill = fillOf(A, R, G, B);

  // Higher channels are still present after the right shift, and the mask removes them: with red
  // mask 0xF800, 0xFFFF0000 >> 19 is 0x1FFF, << 11 is 0xFFF800, and the mask leaves 0xF800. Low
  // bits are dropped, not rounded.
  static uint32_t from(uint32_t argb) {
    return (((argb >> a.argbShift) << a.maskShift) & A) | (((argb >> r.argbShift) << r.maskShift) & R) |
           (((argb >> g.argbShift) << g.maskShift) & G) | (((argb >> b.argbShift) << b.maskShift) & B);
  }
  // The bits a narrow channel lacks stay zero rather than being spread: a full 5-bit red of 31
  // returns as 0xF8, not 0xFF.
  static uint32_t to(uint32_t px) {
    return (((px & A) >> a.maskShift) << a.argbShift) | (((px & R) >> r.maskShift) << r.argbShift) |
           (((px & G) >> g.maskShift) << g.argbShift) | (((px & B) >> b.maskShift) << b.argbShift) | kFill;
  }
  // The unnamed format parameter is there only to match WriteFn and ReadFn, so that fixed and
  // general routines can share the same pointers.
  static void write(const PixelFormat&, uint8_t* p, uint32_t argb) { store(p, Bytes, from(argb)); }
  static uint32_t read(const PixelFormat&, const uint8_t* p) { return to(load(p, Bytes)); }
};

// Conversion for any other layout, from the record's fields.
uint32_t generalFrom(const PixelFormat& f, uint32_t argb) {
  // Must keep the order of shifts[], as both are indexed by c.
  const uint32_t masks[4] = {f.alphaMask, f.redMask, f.greenMask, f.blueMask};
  uint32_t px = 0;
  for (int c = 0; c < 4; ++c) px |= ((argb >> f.shifts[c].argbShift) << f.shifts[c].maskShift) & masks[c];
  return px;
}

uint32_t generalTo(const PixelFormat& f, uint32_t px) {
  const uint32_t masks[4] = {f.alphaMask, f.redMask, f.greenMask, f.blueMask};
  uint32_t argb = f.fill;
  for (int c = 0; c < 4; ++c) argb |= ((px & masks[c]) >> f.shifts[c].maskShift) << f.shifts[c].argbShift;
  return argb;
}

void generalWrite(const PixelFormat& f, uint8_t* p, uint32_t argb) {
  store(p, f.bytesPerPixel, generalFrom(f, argb));
}
uint32_t generalRead(const PixelFormat& f, const uint8_t* p) {
  return generalTo(f, load(p, f.bytesPerPixel));
}

struct Routines {
  PixelLayout layout;
  PixelFormat::WriteFn write;
  PixelFormat::ReadFn read;
};

// Takes the layout as a reference template argument, so its masks can in turn be template
// arguments of FixedLayout.
template <const PixelLayout& L> constexpr Routines routinesFor() {
  using F = FixedLayout<L.alphaMask, L.redMask, L.greenMask, L.blueMask, L.bitCount / 8>;
  return {L, &F::write, &F::read};
}

constexpr Routines kFixed[] = {
    routinesFor<platform::kR5G6B5>(),   routinesFor<platform::kX1R5G5B5>(),
    routinesFor<platform::kA1R5G5B5>(), routinesFor<platform::kA4R4G4B4>(),
    routinesFor<platform::kR8G8B8>(),   routinesFor<platform::kX8R8G8B8>(),
    routinesFor<platform::kA8R8G8B8>(),
};

} // namespace

PixelFormat::ShiftPair maskShift(uint32_t mask, int channelBase) { return shiftPairOf(mask, channelBase); }

void PixelFormat::setFormat(const PixelLayout& layout) {
  layout_ = layout;
  depth = layout.bitCount;
  bytesPerPixel = depth / 8;
  alphaMask = layout.alphaMask;
  redMask = layout.redMask;
  greenMask = layout.greenMask;
  blueMask = layout.blueMask;
  // The masks must be set before this point, because fill and the shifts are derived from them.
  fill = fillOf(alphaMask, redMask, greenMask, blueMask);
  const uint32_t masks[4] = {alphaMask, redMask, greenMask, blueMask};
  for (int c = 0; c < 4; ++c) shifts[c] = shiftPairOf(masks[c], kChannelBase[c]);
  // The general routines are the default, and a table entry replaces them only when the whole
  // layout compares equal. Both pointers are set on each call, so an object can be given another
  // format later.
  write_ = &generalWrite;
  read_ = &generalRead;
  for (const Routines& r : kFixed) {
    if (r.layout == layout) {
      write_ = r.write;
      read_ = r.read;
      break;
    }
  }
}

// These two take the general path even for a layout in the table; the values agree with the fixed
// routines because both get their shifts from shiftPairOf and their fill from fillOf.
uint32_t PixelFormat::fromARGB(uint32_t argb) const { return generalFrom(*this, argb); }
uint32_t PixelFormat::toARGB(uint32_t pixel) const { return generalTo(*this, pixel); }
uint32_t PixelFormat::loadPixel(const void* at) const {
  return load(static_cast<const uint8_t*>(at), bytesPerPixel);
}
