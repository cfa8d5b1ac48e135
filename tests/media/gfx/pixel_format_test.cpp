// Pixel formats: shifts, conversions in both directions, storage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/gfx/pixel_format.h"

using namespace platform;

namespace {

// The expected fields of a PixelFormat. In fill, the bits are set for exactly those channels the
// layout lacks, which is how they come to read as 0xFF.
struct LayoutCase {
  const char* name;
  PixelLayout layout;
  uint32_t fill;
  PixelFormat::ShiftPair shifts[4]; // alpha, red, green, blue: argbShift, maskShift
};

// The first number of a pair is where the channel's lowest stored bit lands in ARGB, the second
// where it sits in the pixel. Red of R5G6B5 has 5 bits from bit 11, and they go to the top of the
// red byte: 16 + 8 - 5 = 19, hence {19, 11}. A missing channel has the bottom of its ARGB byte and
// 0.
const LayoutCase kLayouts[] = {
    {"R5G6B5", kR5G6B5, 0xFF000000, {{24, 0}, {19, 11}, {10, 5}, {3, 0}}},
    {"X1R5G5B5", kX1R5G5B5, 0xFF000000, {{24, 0}, {19, 10}, {11, 5}, {3, 0}}},
    {"A1R5G5B5", kA1R5G5B5, 0, {{31, 15}, {19, 10}, {11, 5}, {3, 0}}},
    {"A4R4G4B4", kA4R4G4B4, 0, {{28, 12}, {20, 8}, {12, 4}, {4, 0}}},
    {"R8G8B8", kR8G8B8, 0xFF000000, {{24, 0}, {16, 16}, {8, 8}, {0, 0}}},
    {"X8R8G8B8", kX8R8G8B8, 0xFF000000, {{24, 0}, {16, 16}, {8, 8}, {0, 0}}},
    {"A8R8G8B8", kA8R8G8B8, 0, {{24, 24}, {16, 16}, {8, 8}, {0, 0}}},
    // An alpha-only texture layout: every colour channel reads as 0xFF.
    {"A8", {8, 0, 0, 0, 0xFF}, 0x00FFFFFF, {{24, 0}, {16, 0}, {8, 0}, {0, 0}}},
};

// The colour quantised to a layout by hand: each channel keeps its top bits,
// missing channels read as 0xFF.
uint32_t quantised(const PixelLayout& l, uint32_t argb) {
  const uint32_t masks[4] = {l.alphaMask, l.redMask, l.greenMask, l.blueMask};
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    // The masks stand in the order alpha, red, green, blue, so c = 0 picks bits 24 to 31 and c = 3
    // picks bits 0 to 7.
    int shift = 24 - 8 * c;
    uint32_t v = argb >> shift & 0xFF;
    int bits = __builtin_popcount(masks[c]);
    // With 5 bits the mask is 0xFF << 3, cut to 0xF8, so a full 0xFF comes back as 0xF8. The low
    // bits stay zero; they are not filled by repeating the high ones.
    v = bits ? v & (0xFFu << (8 - bits) & 0xFF) : 0xFF;
    out |= v << shift;
  }
  return out;
}

} // namespace

TEST(PixelFormat, FieldsOfEveryLayout) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    PixelFormat f(c.layout);
    EXPECT_EQ(f.depth, c.layout.bitCount);
    EXPECT_EQ(f.bytesPerPixel, c.layout.bitCount / 8);
    EXPECT_EQ(f.fill, c.fill);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(f.shifts[k].argbShift, c.shifts[k].argbShift) << "channel " << k;
      EXPECT_EQ(f.shifts[k].maskShift, c.shifts[k].maskShift) << "channel " << k;
    }
  }
}

TEST(PixelFormat, KnownValues) {
  // Here back differs from argb wherever bits are lost. In A4R4G4B4, 0x12345678 keeps the high
  // nibble of each byte, giving 0x1357, and reads back as 0x10305070. One bit of alpha splits at
  // 0x80: 0x80 sets it and returns as 0x80, while 0x7F returns as 0.
  struct Case {
    PixelLayout layout;
    uint32_t argb, pixel, back;
  } cases[] = {
      {kR5G6B5, 0xFFFFFFFF, 0xFFFF, 0xFFF8FCF8},
      {kR5G6B5, 0x00000000, 0x0000, 0xFF000000},
      {kX1R5G5B5, 0xFFFFFFFF, 0x7FFF, 0xFFF8F8F8},
      {kA1R5G5B5, 0x80FFFFFF, 0xFFFF, 0x80F8F8F8},
      {kA1R5G5B5, 0x7FFFFFFF, 0x7FFF, 0x00F8F8F8},
      {kA4R4G4B4, 0x12345678, 0x1357, 0x10305070},
      {kA8R8G8B8, 0x12345678, 0x12345678, 0x12345678},
      {kX8R8G8B8, 0x12345678, 0x00345678, 0xFF345678},
      {kR8G8B8, 0x00123456, 0x123456, 0xFF123456},
  };
  for (const Case& c : cases) {
    PixelFormat f(c.layout);
    EXPECT_EQ(f.fromARGB(c.argb), c.pixel) << std::hex << c.argb;
    EXPECT_EQ(f.toARGB(c.pixel), c.back) << std::hex << c.pixel;
  }
  // Bit 15 of X1R5G5B5 plays no part in reading.
  EXPECT_EQ(PixelFormat(kX1R5G5B5).toARGB(0x8000), 0xFF000000u);
}

TEST(PixelFormat, RoundTripsAndRoutinesAgree) {
  std::vector<uint32_t> colours;
  // The product wraps at 32 bits, and since the factor is odd, no two values of v give the same
  // colour.
  for (uint32_t v = 0; v < 4096; ++v) colours.push_back(v * 0x9E3779B1u); // scattered
  for (uint32_t v : {0u, 0xFFFFFFFFu, 0x80808080u, 0x7F7F7F7Fu}) colours.push_back(v);
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    PixelFormat f(c.layout);
    uint8_t mem[8];
    for (uint32_t argb : colours) {
      const uint32_t px = f.fromARGB(argb);
      ASSERT_EQ(f.toARGB(px), quantised(c.layout, argb)) << std::hex << argb;
      // A quantised colour survives a second trip unchanged.
      ASSERT_EQ(f.fromARGB(f.toARGB(px)), px);
      // The pixel starts one byte in, so it has a marked byte on either side to show a store that
      // is too wide. The largest pixel, 4 bytes, ends at mem[4] and leaves mem[5] as its guard.
      std::memset(mem, 0xAB, sizeof mem);
      f.writePixel(mem + 1, argb);
      // The memory routines must match the value routines: readPixel() gives the widened colour,
      // loadPixel() the raw pixel.
      ASSERT_EQ(f.readPixel(mem + 1), f.toARGB(px));
      ASSERT_EQ(f.loadPixel(mem + 1), px);
      // Nothing is stored outside the pixel's bytes.
      ASSERT_EQ(mem[0], 0xAB);
      ASSERT_EQ(mem[1 + f.bytesPerPixel], 0xAB);
    }
  }
}

TEST(PixelFormat, ExhaustiveR5G6B5AgainstReference) {
  PixelFormat f(kR5G6B5);
  for (uint32_t p = 0; p < 0x10000; ++p) {
    // The reference uses fixed shifts instead of the format's own table, so an error in the table
    // cannot hide in both. 0xFFFF becomes 0xFFF8FCF8.
    uint32_t ref = 0xFF000000u | (p >> 11) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
    uint16_t mem = uint16_t(p);
    ASSERT_EQ(f.toARGB(p), ref) << p;
    ASSERT_EQ(f.readPixel(&mem), ref) << p;
  }
  for (uint32_t rgb = 0; rgb < 0x1000000; ++rgb) {
    uint32_t argb = rgb | (rgb & 0xFF) << 24; // alpha varies too and must not matter
    // Low bits are dropped, not rounded: 0x123456 gives red 2, green 13 and blue 10, which pack to
    // 0x11AA.
    uint32_t ref = (rgb >> 19) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F);
    ASSERT_EQ(f.fromARGB(argb), ref) << rgb;
  }
  uint16_t mem = 0;
  f.writePixel(&mem, 0xFF123456);
  EXPECT_EQ(mem, f.fromARGB(0xFF123456));
}

// Bytes lie in memory as blue, green, red. The last byte of mem catches a store of four bytes
// instead of three, and the alpha of 0 passed in is lost, so the pixel reads back opaque.
TEST(PixelFormat, TwentyFourBitStorage) {
  PixelFormat f(kR8G8B8);
  uint8_t mem[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  f.writePixel(mem + 1, 0x00123456);
  EXPECT_EQ(mem[0], 0xEE);
  EXPECT_EQ(mem[1], 0x56);
  EXPECT_EQ(mem[2], 0x34);
  EXPECT_EQ(mem[3], 0x12);
  EXPECT_EQ(mem[4], 0xEE);
  EXPECT_EQ(f.readPixel(mem + 1), 0xFF123456u);
}
