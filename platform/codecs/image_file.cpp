// Image decoding over FreeImage.
#include "platform/codecs/image_file.h"

#include <FreeImage.h>

#include <mutex>

namespace platform {

namespace {

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { FreeImage_Initialise(FALSE); });
}

FREE_IMAGE_FORMAT typeOf(const std::string& path) {
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif != FIF_UNKNOWN) return fif;
  size_t dot = path.find('.');
  if (dot == std::string::npos) return FIF_UNKNOWN;
  return FreeImage_GetFIFFromFilename(path.substr(dot + 1).c_str());
}

// Whether the header promises an image of a size allowed. Formats that cannot
// be read header-only are decoded first and measured after.
bool headerFits(FREE_IMAGE_FORMAT fif, const std::string& path) {
  if (!FreeImage_FIFSupportsNoPixels(fif)) return true;
  FIBITMAP* header = FreeImage_Load(fif, path.c_str(), FIF_LOAD_NOPIXELS);
  if (!header) return false;
  const bool allowed = ImageFile::sizeAllowed(FreeImage_GetWidth(header), FreeImage_GetHeight(header));
  FreeImage_Unload(header);
  return allowed;
}

} // namespace

std::unique_ptr<ImageFile> ImageFile::load(const std::string& path) {
  initialise();
  FREE_IMAGE_FORMAT fif = typeOf(path);
  if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif) || !headerFits(fif, path)) return nullptr;
  FIBITMAP* image = FreeImage_Load(fif, path.c_str(), 0);
  if (!image) return nullptr;
  if (!sizeAllowed(FreeImage_GetWidth(image), FreeImage_GetHeight(image))) {
    FreeImage_Unload(image);
    return nullptr;
  }
  const bool hasAlpha = FreeImage_GetBPP(image) == 32 || FreeImage_IsTransparent(image);
  if (FreeImage_GetImageType(image) != FIT_BITMAP || FreeImage_GetBPP(image) != 32) {
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(image);
    FreeImage_Unload(image);
    if (!converted) return nullptr;
    image = converted;
  }
  if (FreeImage_GetBPP(image) != 32 || !FreeImage_GetBits(image) || FreeImage_GetWidth(image) == 0 ||
      FreeImage_GetHeight(image) == 0) {
    FreeImage_Unload(image);
    return nullptr;
  }
  return std::unique_ptr<ImageFile>(new ImageFile(image, hasAlpha));
}

ImageFile::ImageFile(void* bitmap, bool hasAlpha) : bitmap_(bitmap), hasAlpha_(hasAlpha) {
  FIBITMAP* b = static_cast<FIBITMAP*>(bitmap);
  width_ = int(FreeImage_GetWidth(b));
  height_ = int(FreeImage_GetHeight(b));
  pitch_ = int(FreeImage_GetPitch(b));
  bits_ = FreeImage_GetBits(b);
}

ImageFile::ImageFile(int width, int height, std::vector<uint8_t> pixels, bool hasAlpha)
    : pixels_(std::move(pixels)), width_(width), height_(height), pitch_(width * 4), bits_(pixels_.data()),
      hasAlpha_(hasAlpha) {}

std::unique_ptr<ImageFile> ImageFile::fromPixels(int width, int height, std::vector<uint8_t> pixels, bool hasAlpha) {
  if (width <= 0 || height <= 0 || uint64_t(pixels.size()) != uint64_t(width) * uint64_t(height) * 4) return nullptr;
  return std::unique_ptr<ImageFile>(new ImageFile(width, height, std::move(pixels), hasAlpha));
}

ImageFile::~ImageFile() {
  if (bitmap_) FreeImage_Unload(static_cast<FIBITMAP*>(bitmap_));
}

} // namespace platform
