// Conversion between 32-bit ARGB (0xAARRGGBB), which the language and the whole
// 2D layer speak, and the pixels of one surface layout. Every canvas embeds one;
// the pixel commands, collision masks, mip-maps, scaled copies and image loading
// convert through it one pixel at a time.
#pragma once

#include <cstdint>

#include "platform/video/pixel_layout.h"

class PixelFormat {
public:
  // Channels in the order of shifts[]: alpha, red, green, blue.
  enum Channel { kAlpha = 0, kRed = 1, kGreen = 2, kBlue = 3 };
  struct ShiftPair {
    uint8_t argbShift = 0; // right shift applied to ARGB
    uint8_t maskShift = 0; // left shift into the pixel (lowest bit of the mask)
  };

  PixelFormat() { setFormat(platform::PixelLayout{}); }
  explicit PixelFormat(const platform::PixelLayout& layout) { setFormat(layout); }

  // Fills every field from the layout and picks the pixel routines made for it.
  void setFormat(const platform::PixelLayout& layout);

  uint32_t fromARGB(uint32_t argb) const;
  uint32_t toARGB(uint32_t pixel) const;

  // Store or load one pixel at surface memory + y * pitch + x * bytesPerPixel.
  void writePixel(void* at, uint32_t argb) const { write_(*this, static_cast<uint8_t*>(at), argb); }
  uint32_t readPixel(const void* at) const { return read_(*this, static_cast<const uint8_t*>(at)); }

  // Loads the raw pixel value (the low depth bits, little-endian).
  uint32_t loadPixel(const void* at) const;

  const platform::PixelLayout& layout() const { return layout_; }
  // 32 bits with 8-bit red, green and blue in ARGB's own places, and alpha
  // there too or none: a pixel then converts with masks alone.
  bool isArgb32() const {
    return bytesPerPixel == 4 && redMask == 0xFF0000u && greenMask == 0xFF00u && blueMask == 0xFFu &&
           (alphaMask == 0 || alphaMask == 0xFF000000u);
  }
  // For such a layout: the bits a pixel keeps of an ARGB value.
  uint32_t argbKeep() const { return 0xFFFFFFu | alphaMask; }

  int depth = 0;
  int bytesPerPixel = 0;
  uint32_t alphaMask = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  uint32_t fill = 0;
  ShiftPair shifts[4];

  using WriteFn = void (*)(const PixelFormat&, uint8_t*, uint32_t);
  using ReadFn = uint32_t (*)(const PixelFormat&, const uint8_t*);

private:
  platform::PixelLayout layout_;
  WriteFn write_ = nullptr;
  ReadFn read_ = nullptr;
};

// The shift pair of one channel mask: maskShift is the mask's lowest set bit,
// argbShift = base + 8 - (width of the run of set bits from there).
PixelFormat::ShiftPair maskShift(uint32_t mask, int channelBase);
