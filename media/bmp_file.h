// BMP files: the 24-bit writer of whole canvases that SaveBuffer and SaveImage
// use, and a reader for the BMP forms that today's editors write and FreeImage
// refuses (BITMAPV4 and V5 headers, bit-field masks, RLE8 and RLE4 data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Canvas;
namespace platform {
class ImageFile;
}

// Writes every pixel of the canvas (origin and viewport play no part), rows
// bottom-up, to the file named as a program names it; false when the file cannot
// be written.
bool saveCanvasBMP(Canvas& canvas, const std::string& fileName);

// A decoded BMP: width x height pixels as bytes B, G, R, A, rows bottom-up.
struct BmpPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
  bool hasAlpha = false; // 32 bits per pixel
};

// Decodes a whole BMP file held in memory. Information headers of 40, 52, 56,
// 108 and 124 bytes; 1, 4 and 8 bits with a palette, uncompressed or (8 and 4
// bits) run-length encoded; 16 and 32 bits plain or with bit-field masks; 24
// bits. False when any field or size is wrong or the data ends early.
bool decodeBmp(const uint8_t* data, size_t size, BmpPixels& out);

// The file at `path` (used as given) through decodeBmp; null when it is no BMP
// or does not decode.
std::unique_ptr<platform::ImageFile> readBmpFile(const std::string& path);
