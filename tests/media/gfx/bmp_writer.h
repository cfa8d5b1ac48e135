// BMP files of the reader tests (and the fuzzing seeds), written from their
// parts: any header size, bits, compression, masks and palette, with the data
// as given; a V5 file with alpha and a run-length encoded one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/media/gfx/image_fixtures.h"

namespace bmp_writer {

inline constexpr uint32_t kRle8 = 1, kRle4 = 2, kBitFields = 3;

// The parts of a BMP file; the offsets and sizes follow from them.
struct BmpParts {
  uint32_t headerSize = 40;
  int32_t width = 1, height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t masks[4] = {0, 0, 0, 0}; // in the header from 52 bytes on, else after it for bit fields
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> palette; // 0xRRGGBB
  std::vector<uint8_t> data;
};

inline std::vector<uint8_t> bmpBytes(const BmpParts& p) {
  std::vector<uint8_t> info;
  put32(info, p.headerSize);
  put32(info, uint32_t(p.width));
  put32(info, uint32_t(p.height));
  put16(info, 1);
  put16(info, p.bits);
  put32(info, p.compression);
  put32(info, p.compression == kRle8 || p.compression == kRle4 ? uint32_t(p.data.size()) : 0);
  put32(info, 2835), put32(info, 2835); // 72 dpi
  put32(info, p.colorsUsed);
  put32(info, 0);
  const bool afterHeader = p.headerSize == 40 && p.compression == kBitFields;
  if (p.headerSize >= 52 || afterHeader)
    for (int i = 0; i < (p.headerSize >= 56 ? 4 : 3); ++i) put32(info, p.masks[i]);
  if (p.headerSize >= 108) {
    put32(info, 0x73524742); // "sRGB"
    while (info.size() < p.headerSize) info.push_back(0);
  }
  std::vector<uint8_t> v = {'B', 'M'};
  const uint32_t offset = 14 + uint32_t(info.size()) + 4 * uint32_t(p.palette.size());
  put32(v, offset + uint32_t(p.data.size()));
  put32(v, 0);
  put32(v, offset);
  v.insert(v.end(), info.begin(), info.end());
  for (uint32_t c : p.palette) put32(v, c);
  v.insert(v.end(), p.data.begin(), p.data.end());
  return v;
}

inline void putPixels32(std::vector<uint8_t>& v, std::initializer_list<uint32_t> pixels) {
  for (uint32_t p : pixels) put32(v, p);
}

// What ImageMagick writes by default for a picture with alpha: a V5 header and
// 32-bit pixels with masks. 2 x 2, stored bottom row first.
inline BmpParts v5Argb() {
  BmpParts p;
  p.headerSize = 124, p.width = 2, p.height = 2, p.bits = 32, p.compression = kBitFields;
  p.masks[0] = 0x00FF0000, p.masks[1] = 0x0000FF00, p.masks[2] = 0x000000FF, p.masks[3] = 0xFF000000;
  putPixels32(p.data, {0x80FF0000, 0xFF00FF00, 0x400000FF, 0x00FFFFFF});
  return p;
}

// Run-length data with a literal run, end of line, a move and the end mark;
// 6 x 3 with a palette of three (FreeImage refuses it for its last end of line).
inline BmpParts rle8() {
  BmpParts p;
  p.width = 6, p.height = 3, p.bits = 8, p.compression = kRle8, p.colorsUsed = 3;
  p.palette = {0x102030, 0xFF0000, 0x00FF00};
  p.data = {3, 1,          // bottom row: three of colour 1
            0, 3, 2, 0, 2, 0, // then 2, 0, 2 literally, padded to a word
            0, 0,          // end of line
            1, 2,          // middle row: one of colour 2
            0, 2, 3, 1,    // move right 3, up 1
            2, 1,          // top row, from x = 4: two of colour 1
            0, 0, 0, 1};   // end of line past the top row, as ImageMagick ends, then end of bitmap
  return p;
}

} // namespace bmp_writer
