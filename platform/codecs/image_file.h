// Image files decoded into 32-bit pixels: bytes B, G, R, A in memory (ARGB
// words on this little-endian machine), rows stored bottom-up. FreeImage decodes
// them, libjpeg the plain JPEG files; a reader of our own may hand over pixels
// it decoded in the same form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class ImageFile {
public:
  // Decoded pixels are held twice while they convert and once more in the
  // canvas they go to, and they convert row by row: an image wider or higher
  // than kMaxSide or of more than kMaxPixels pixels is refused (its header is
  // read first where the format allows), so a small file can claim neither all
  // of a 32-bit process's memory nor minutes of converting.
  static constexpr uint32_t kMaxSide = 16384;
  static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;
  static bool sizeAllowed(uint32_t width, uint32_t height) {
    return width <= kMaxSide && height <= kMaxSide && uint64_t(width) * height <= kMaxPixels;
  }

  // The type comes from the content, else from the text after the name's first
  // "."; null when neither names a format, the file does not load, it is larger
  // than sizeAllowed allows, or no 32-bit image results. The path is used as given.
  static std::unique_ptr<ImageFile> load(const std::string& path);
  // Pixels decoded elsewhere: width x height, pitch width x 4, rows bottom-up.
  // Null when the sizes and the pixel count disagree.
  static std::unique_ptr<ImageFile> fromPixels(int width, int height, std::vector<uint8_t> pixels, bool hasAlpha);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int pitch() const { return pitch_; }
  uint8_t* bits() const { return bits_; }
  // The file had 32 bits per pixel or a transparency of its own.
  bool hasAlpha() const { return hasAlpha_; }

private:
  explicit ImageFile(void* bitmap, bool hasAlpha);
  ImageFile(int width, int height, std::vector<uint8_t> pixels, bool hasAlpha);
  // Opaque pixels our JPEG reader decoded: pitch width x 4, rows bottom-up.
  ImageFile(int width, int height, std::unique_ptr<uint8_t[]> bits);
  void* bitmap_ = nullptr;               // FreeImage's, when it decoded the file
  std::vector<uint8_t> pixels_;          // else our own
  std::unique_ptr<uint8_t[]> buffer_;    // or written by our JPEG reader (left uninitialised before)
  int width_, height_, pitch_;
  uint8_t* bits_;
  bool hasAlpha_;
};

} // namespace platform
