// Image files the tests write themselves.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct Rgba {
  uint8_t r, g, b, a;
};

inline void put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
inline void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xFFFF), put16(v, x >> 16); }

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 24-bit BMP; pixel(x, storedRow) gives the colour of each stored row, row 0
// being the bottom of the picture.
template <typename F> void writeBmp24(const std::string& path, int w, int h, F pixel) {
  const uint32_t rowSize = (uint32_t(w) * 3 + 3) & ~3u;
  std::vector<uint8_t> v = {'B', 'M'};
  put32(v, 54 + rowSize * uint32_t(h));
  put32(v, 0);
  put32(v, 54);
  put32(v, 40);
  put32(v, uint32_t(w));
  put32(v, uint32_t(h));
  put16(v, 1);
  put16(v, 24);
  for (int i = 0; i < 6; ++i) put32(v, 0);
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      Rgba c = pixel(x, row);
      v.push_back(c.b), v.push_back(c.g), v.push_back(c.r);
    }
    while ((v.size() - 54) % 4) v.push_back(0);
  }
  writeFile(path, v);
}

// An uncompressed 15-bit TGA without the footer that would identify it.
inline std::vector<uint8_t> tga15(int w, int h, uint16_t pixel) {
  std::vector<uint8_t> v = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(v, uint16_t(w));
  put16(v, uint16_t(h));
  v.push_back(15);
  v.push_back(0);
  for (int i = 0; i < w * h; ++i) put16(v, pixel);
  return v;
}

inline void writePng32(const std::string& path, int w, int h, Rgba c) {
  FIBITMAP* b = FreeImage_Allocate(w, h, 32);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = FreeImage_GetScanLine(b, y);
    for (int x = 0; x < w; ++x, p += 4) p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
  }
  FreeImage_Save(FIF_PNG, b, path.c_str(), 0);
  FreeImage_Unload(b);
}
