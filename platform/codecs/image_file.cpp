// Image decoding over FreeImage; JPEG files FreeImage would read as plain
// colour or grey go straight to libjpeg instead, which then writes 32-bit rows
// itself (no 24-bit copy to convert).
#include "platform/codecs/image_file.h"

#include <FreeImage.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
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

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = size > 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void keepQuiet(j_common_ptr) {}

enum class JpegOutcome { Decoded, TooLarge, Declined };

struct JpegPixels {
  int width = 0, height = 0;
  std::unique_ptr<uint8_t[]> bits; // rows bottom-up, pitch width x 4
};

// Decodes with the settings FreeImage reads JPEG files with by default (the
// fast integer transform, colour planes widened without smoothing), so that
// the pixels are the ones it gives, alpha 0xFF. Colour spaces other than
// YCbCr, RGB and grey, and files libjpeg warns about (damaged or cut short),
// are declined and left to FreeImage, which decides what they give.
// Nothing here has a destructor to skip when libjpeg jumps out.
JpegOutcome decodeJpeg(jpeg_decompress_struct& info, JpegErrors& errors, const std::vector<uint8_t>& bytes,
                       JpegPixels& out) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpOut;
  errors.manager.output_message = keepQuiet;
  if (setjmp(errors.jump)) return JpegOutcome::Declined;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return JpegOutcome::Declined;
  const bool colour = info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
  const bool grey = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
  if (!colour && !grey) return JpegOutcome::Declined;
  if (!ImageFile::sizeAllowed(info.image_width, info.image_height)) return JpegOutcome::TooLarge;
  info.out_color_space = JCS_EXT_BGRA;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  if (info.output_components != 4 || info.output_width == 0 || info.output_height == 0) return JpegOutcome::Declined;
  out.width = int(info.output_width);
  out.height = int(info.output_height);
  const size_t pitch = size_t(out.width) * 4;
  out.bits.reset(new (std::nothrow) uint8_t[pitch * size_t(out.height)]);
  if (!out.bits) return JpegOutcome::Declined;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.bits.get() + pitch * (info.output_height - 1 - info.output_scanline);
    if (jpeg_read_scanlines(&info, &row, 1) != 1) return JpegOutcome::Declined;
  }
  jpeg_finish_decompress(&info);
  return errors.manager.num_warnings == 0 ? JpegOutcome::Decoded : JpegOutcome::Declined;
}

} // namespace

std::unique_ptr<ImageFile> ImageFile::load(const std::string& path) {
  initialise();
  FREE_IMAGE_FORMAT fif = typeOf(path);
  if (fif == FIF_JPEG) {
    std::vector<uint8_t> bytes;
    if (readWholeFile(path, bytes)) {
      jpeg_decompress_struct info{};
      JpegErrors errors{};
      JpegPixels pixels;
      const JpegOutcome outcome = decodeJpeg(info, errors, bytes, pixels);
      jpeg_destroy_decompress(&info);
      if (outcome == JpegOutcome::TooLarge) return nullptr;
      if (outcome == JpegOutcome::Decoded)
        return std::unique_ptr<ImageFile>(new ImageFile(pixels.width, pixels.height, std::move(pixels.bits)));
    }
  }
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

ImageFile::ImageFile(int width, int height, std::unique_ptr<uint8_t[]> bits)
    : buffer_(std::move(bits)), width_(width), height_(height), pitch_(width * 4), bits_(buffer_.get()),
      hasAlpha_(false) {}

std::unique_ptr<ImageFile> ImageFile::fromPixels(int width, int height, std::vector<uint8_t> pixels, bool hasAlpha) {
  if (width <= 0 || height <= 0 || uint64_t(pixels.size()) != uint64_t(width) * uint64_t(height) * 4) return nullptr;
  return std::unique_ptr<ImageFile>(new ImageFile(width, height, std::move(pixels), hasAlpha));
}

ImageFile::~ImageFile() {
  if (bitmap_) FreeImage_Unload(static_cast<FIBITMAP*>(bitmap_));
}

} // namespace platform
