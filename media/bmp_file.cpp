// The BMP writer: a 14-byte file header, a 40-byte information header and the
// rows from the bottom up, three bytes a pixel (blue, green, red), each row padded
// to a multiple of four bytes. The reader checks every header field, offset and
// size against the file before it reads a pixel.
#include "media/bmp_file.h"

#include <bit>
#include <climits>
#include <fstream>
#include <new>

#include "media/canvas.h"
#include "platform/image_file.h"
#include "platform/program_path.h"
#include "platform/surface.h"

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

// ---- Reading ------------------------------------------------------------------------

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
constexpr uint32_t kFileHeader = 14;

uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

// One colour channel of a bit-field pixel: where it lies and how wide it is.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // False for a mask whose bits are not one contiguous run.
  bool set(uint32_t m) {
    mask = m;
    if (!m) return true;
    shift = std::countr_zero(m);
    bits = std::popcount(m);
    return bits == 32 || (m >> shift) == (1u << bits) - 1;
  }
  // The channel of a pixel widened or narrowed to 8 bits; `absent` without a mask.
  uint8_t of(uint32_t pixel, uint8_t absent) const {
    if (!mask) return absent;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    const uint32_t top = (1u << bits) - 1;
    return uint8_t((v * 255 + top / 2) / top);
  }
};

struct Header {
  uint32_t dataOffset = 0, headerSize = 0, compression = 0, imageSize = 0, colorsUsed = 0;
  int width = 0, height = 0; // height as stored: negative for rows top-down
  int bits = 0;
  Channel red, green, blue, alpha;
  uint32_t paletteOffset = 0, paletteCount = 0;
};

bool readHeader(const uint8_t* d, size_t size, Header& h) {
  if (size < kFileHeader + 4 || d[0] != 'B' || d[1] != 'M') return false;
  h.dataOffset = get32(d + 10);
  h.headerSize = get32(d + 14);
  switch (h.headerSize) {
  case 40: case 52: case 56: case 108: case 124: break;
  default: return false;
  }
  if (size < kFileHeader + h.headerSize) return false;
  const uint8_t* info = d + kFileHeader;
  h.width = int32_t(get32(info + 4));
  h.height = int32_t(get32(info + 8));
  h.bits = int(get16(info + 14));
  h.compression = get32(info + 16);
  h.imageSize = get32(info + 20);
  h.colorsUsed = get32(info + 32);
  if (get16(info + 12) != 1) return false; // planes
  if (h.width <= 0 || h.height == 0 || h.height == INT_MIN) return false;
  const int rows = h.height < 0 ? -h.height : h.height;
  if (h.width > platform::Surface::kMaxSide || rows > platform::Surface::kMaxSide ||
      uint64_t(h.width) * uint64_t(rows) * 4 > platform::Surface::kMaxBytes)
    return false;

  // Which compression goes with which depth; run-length data is stored bottom-up.
  const bool paletted = h.bits == 1 || h.bits == 4 || h.bits == 8;
  switch (h.compression) {
  case kRgb: if (!paletted && h.bits != 16 && h.bits != 24 && h.bits != 32) return false; break;
  case kRle8: if (h.bits != 8 || h.height < 0) return false; break;
  case kRle4: if (h.bits != 4 || h.height < 0) return false; break;
  case kBitFields: if (h.bits != 16 && h.bits != 32) return false; break;
  default: return false;
  }

  // The masks: in the header from 52 bytes on, else the three words after it.
  uint32_t tables = kFileHeader + h.headerSize;
  uint32_t masks[4] = {0, 0, 0, 0};
  if (h.compression == kBitFields) {
    const uint8_t* at = info + 40;
    if (h.headerSize == 40) {
      if (size < uint64_t(tables) + 12) return false;
      tables += 12;
    }
    for (int i = 0; i < 3; ++i) masks[i] = get32(at + 4 * i);
    if (h.headerSize >= 56) masks[3] = get32(at + 12);
  } else if (h.bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
  } else if (h.bits >= 24) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  const uint32_t depthBits = h.bits == 32 ? 0xFFFFFFFFu : (1u << h.bits) - 1;
  uint32_t seen = 0;
  for (uint32_t m : masks) {
    if ((m & ~depthBits) || (m & seen)) return false; // beyond the pixel, or overlapping
    seen |= m;
  }
  if (!h.red.set(masks[0]) || !h.green.set(masks[1]) || !h.blue.set(masks[2]) || !h.alpha.set(masks[3]))
    return false;

  // The palette lies between the headers and the pixels.
  if (paletted) {
    const uint32_t most = 1u << h.bits;
    h.paletteCount = h.colorsUsed ? h.colorsUsed : most;
    if (h.paletteCount > most) return false;
    h.paletteOffset = tables;
    tables += 4 * h.paletteCount;
  }
  return h.dataOffset >= tables && h.dataOffset < size;
}

// Pixel (x, row) of the output, rows counted from the bottom.
uint8_t* at(BmpPixels& out, int x, int row) {
  return out.bgra.data() + (size_t(row) * size_t(out.width) + size_t(x)) * 4;
}

void putColor(uint8_t* p, const uint8_t* bgrx) {
  p[0] = bgrx[0], p[1] = bgrx[1], p[2] = bgrx[2], p[3] = 0xFF;
}

bool decodeRows(const uint8_t* d, size_t size, const Header& h, BmpPixels& out) {
  const int rows = out.height;
  const uint64_t rowSize = (uint64_t(h.width) * uint64_t(h.bits) + 31) / 32 * 4;
  if (uint64_t(h.dataOffset) + rowSize * uint64_t(rows) > size) return false;
  const uint8_t* palette = d + h.paletteOffset;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = d + h.dataOffset + size_t(rowSize) * size_t(r);
    const int row = h.height < 0 ? rows - 1 - r : r;
    for (int x = 0; x < h.width; ++x) {
      uint8_t* p = at(out, x, row);
      if (h.bits <= 8) {
        const int perByte = 8 / h.bits;
        const uint32_t index = (src[x / perByte] >> (8 - h.bits * (x % perByte + 1))) & ((1u << h.bits) - 1);
        if (index >= h.paletteCount) return false;
        putColor(p, palette + 4 * index);
        continue;
      }
      uint32_t v;
      if (h.bits == 16) v = get16(src + 2 * x);
      else if (h.bits == 24) v = uint32_t(src[3 * x]) | uint32_t(src[3 * x + 1]) << 8 | uint32_t(src[3 * x + 2]) << 16;
      else v = get32(src + 4 * x);
      p[0] = h.blue.of(v, 0), p[1] = h.green.of(v, 0), p[2] = h.red.of(v, 0), p[3] = h.alpha.of(v, 0xFF);
    }
  }
  return true;
}

// Run-length data: pairs of a count and a colour, or after a 0 an escape: end of
// line (0), end of bitmap (1), a move right and up (2, dx, dy) or a run of n
// literal pixels padded to a whole word (n >= 3). Pixels the data never reaches
// stay black.
bool decodeRle(const uint8_t* d, size_t size, const Header& h, BmpPixels& out) {
  size_t end = size;
  if (h.imageSize) {
    if (uint64_t(h.dataOffset) + h.imageSize > size) return false;
    end = h.dataOffset + h.imageSize;
  }
  const uint8_t* palette = d + h.paletteOffset;
  const bool four = h.compression == kRle4;
  int x = 0, row = 0;
  auto put = [&](uint32_t index) {
    if (x >= out.width || row >= out.height || index >= h.paletteCount) return false;
    putColor(at(out, x++, row), palette + 4 * index);
    return true;
  };
  size_t i = h.dataOffset;
  while (i + 2 <= end) {
    const uint32_t count = d[i], value = d[i + 1];
    i += 2;
    if (count > 0) {
      for (uint32_t n = 0; n < count; ++n)
        if (!put(four ? (n % 2 ? value & 0xF : value >> 4) : value)) return false;
    } else if (value == 0) {
      x = 0, ++row;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (i + 2 > end) return false;
      x += d[i], row += d[i + 1];
      i += 2;
      if (x > out.width || row > out.height) return false;
    } else {
      const size_t bytes = four ? (value + 1) / 2 : value;
      if (i + bytes > end) return false;
      for (uint32_t n = 0; n < value; ++n)
        if (!put(four ? (n % 2 ? d[i + n / 2] & 0xF : d[i + n / 2] >> 4) : d[i + n])) return false;
      i += bytes + (bytes & 1);
    }
  }
  return false; // the data ended before the end-of-bitmap mark
}

} // namespace

bool decodeBmp(const uint8_t* data, size_t size, BmpPixels& out) {
  Header h;
  if (!data || !readHeader(data, size, h)) return false;
  out.width = h.width;
  out.height = h.height < 0 ? -h.height : h.height;
  out.hasAlpha = h.bits == 32;
  try {
    out.bgra.assign(size_t(out.width) * size_t(out.height) * 4, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t p = 3; p < out.bgra.size(); p += 4) out.bgra[p] = 0xFF;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  return rle ? decodeRle(data, size, h, out) : decodeRows(data, size, h, out);
}

std::unique_ptr<platform::ImageFile> readBmpFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  if (!file.read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return nullptr;
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  if (length <= 0 || uint64_t(length) > platform::Surface::kMaxBytes) return nullptr;
  std::vector<uint8_t> bytes;
  BmpPixels pixels;
  try {
    bytes.resize(size_t(length));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length))) return nullptr;
    if (!decodeBmp(bytes.data(), bytes.size(), pixels)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return platform::ImageFile::fromPixels(pixels.width, pixels.height, std::move(pixels.bgra), pixels.hasAlpha);
}
