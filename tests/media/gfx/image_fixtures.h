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

// A picture with edges, gradients and noise, so that every sampling and
// transform leaves its mark.
inline FIBITMAP* testPicture(int w, int h, int bpp) {
  FIBITMAP* b = FreeImage_Allocate(w, h, bpp);
  if (bpp == 8) {
    RGBQUAD* palette = FreeImage_GetPalette(b);
    for (int i = 0; i < 256; ++i) palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
  }
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y) {
    BYTE* p = FreeImage_GetScanLine(b, y);
    for (int x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = int(noise >> 27);
      const BYTE r = BYTE(x * 255 / w), g = BYTE((x / 5 + y / 3) % 2 ? 230 : 20), bl = BYTE((y * 7 + n) & 255);
      if (bpp == 8) p[x] = BYTE((r + g + bl) / 3);
      else p[x * 3 + FI_RGBA_RED] = r, p[x * 3 + FI_RGBA_GREEN] = g, p[x * 3 + FI_RGBA_BLUE] = bl;
    }
  }
  return b;
}

// A JPEG of testPicture, 24-bit colour or (bpp 8) grey, saved with FreeImage's flags.
inline bool writeJpeg(const std::string& path, int w, int h, int bpp, int flags) {
  FIBITMAP* picture = testPicture(w, h, bpp);
  const bool saved = FreeImage_Save(FIF_JPEG, picture, path.c_str(), flags);
  FreeImage_Unload(picture);
  return saved;
}
