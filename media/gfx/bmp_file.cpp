// The BMP writer: a 14-byte file header, a 40-byte information header and the
// rows from the bottom up, three bytes a pixel (blue, green, red), each row padded
// to a multiple of four bytes.
#include "media/gfx/bmp_file.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "media/gfx/canvas.h"
#include "platform/system/program_path.h"

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

} // namespace

bool saveCanvasBMP(Canvas& canvas, const std::string& fileName) {
  std::ofstream file(resolveProgramPath(fileName), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  const int width = canvas.getWidth(), height = canvas.getHeight();
  const uint32_t rowSize = (uint32_t(width) * 3 + 3) & ~3u;
  std::vector<uint8_t> header;
  header.push_back('B');
  header.push_back('M');
  put32(header, 54 + uint32_t(height) * rowSize);
  put32(header, 0); // two reserved words
  put32(header, 54);
  put32(header, 40);
  put32(header, uint32_t(width));
  put32(header, uint32_t(height));
  put16(header, 1);
  put16(header, 24);
  for (int i = 0; i < 6; ++i) put32(header, 0); // no compression, sizes and colours unset
  file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));

  std::vector<uint8_t> row(rowSize, 0);
  canvas.lock();
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t argb = canvas.getPixelFast(x, y);
      row[size_t(x) * 3] = uint8_t(argb);
      row[size_t(x) * 3 + 1] = uint8_t(argb >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(argb >> 16);
    }
    file.write(reinterpret_cast<const char*>(row.data()), std::streamsize(rowSize));
  }
  canvas.unlock();
  file.flush();
  return bool(file);
}
