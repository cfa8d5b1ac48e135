// Canvas surfaces from image files: decode, apply the alpha rule for the canvas
// flags, then copy (scaling when a texture size was fitted) into the surface.
// FreeImage decodes; a BMP it refuses goes to our own reader.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "media/gfx/bmp_file.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/image_decode_ahead.h"
#include "platform/codecs/image_file.h"
#include "platform/system/program_path.h"

using platform::Surface;

namespace {

// The alpha byte of each pixel (B, G, R, A in memory) set as the flags ask.
void applyAlphaRule(uint8_t* bits, int width, int height, int pitch, int flags, bool hasAlpha) {
  const bool alpha = flags & kCanvasAlphaTexture, masked = flags & kCanvasMaskedTexture;
  const bool color = flags & kCanvasColorTexture;
  if (alpha && !masked && hasAlpha) return; // the file's own alpha stays
  for (int y = 0; y < height; ++y) {
    uint8_t* p = bits + ptrdiff_t(y) * pitch;
    for (int x = 0; x < width; ++x, p += 4) {
      if (!alpha) {
        p[3] = 0xFF;
      } else if (masked) {
        p[3] = (p[0] | p[1] | p[2]) ? 0xFF : 0; // black is transparent
      } else {
        p[3] = uint8_t((p[0] + p[1] + p[2]) / 3);
        if (!color) p[0] = p[1] = p[2] = 0xFF;
      }
    }
  }
}

} // namespace

std::shared_ptr<Surface> GraphicsDevice::loadCanvasSurface(const std::string& file, int flags) {
  const std::string path = resolveProgramPath(file);
  // A name that is no file (models and levels often name textures that are
  // not there) costs one look, not a round of the decoders.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::shared_ptr<Surface> decoded;
  if (decodeAhead_ && decodeAhead_->take(path, flags, decoded)) return decoded;
  return decodeCanvasSurface(path, flags);
}

// Reads only what stays the same while canvases load: the texture formats and
// the display's texture sizes, and the video budget for video-memory canvases.
std::shared_ptr<Surface> GraphicsDevice::decodeCanvasSurface(const std::string& path, int flags) const {
  std::unique_ptr<platform::ImageFile> image = platform::ImageFile::load(path);
  if (!image) image = readBmpFile(path);
  if (!image) return nullptr;
  const int w = image->width(), h = image->height();
  // The decoded pixels themselves serve as the source surface; it is released
  // before the image.
  std::shared_ptr<Surface> pixels = Surface::wrap(image->bits(), w, h, image->pitch(), platform::kA8R8G8B8);
  if (!pixels) return nullptr;
  // Every pixel of the surface is written below (scaled or not, the copy covers it).
  std::shared_ptr<Surface> surface = createCanvasSurface(w, h, flags, platform::SurfacePixels::writtenFirst);
  if (!surface) {
    applyAlphaRule(image->bits(), w, h, image->pitch(), flags, image->hasAlpha());
  } else if (surface->width() != w || surface->height() != h) {
    applyAlphaRule(image->bits(), w, h, image->pitch(), flags, image->hasAlpha());
    copySurfaceScaled(*surface, 0, 0, surface->width(), surface->height(), *pixels, 0, h - 1, w, -h);
  } else {
    // Unscaled, a band of rows at a time: the alpha rule and the copy then
    // read the decoded rows while they are still in the cache.
    constexpr int kBand = 16;
    for (int top = 0; top < h; top += kBand) {
      const int rows = std::min(kBand, h - top), first = h - top - rows; // rows are stored bottom-up
      applyAlphaRule(image->bits() + ptrdiff_t(first) * image->pitch(), w, rows, image->pitch(), flags,
                     image->hasAlpha());
      copySurfaceScaled(*surface, 0, top, w, rows, *pixels, 0, h - 1 - top, w, -rows);
    }
  }
  pixels.reset();
  return surface;
}

void copySurfaceScaled(Surface& dst, int x, int y, int w, int h, Surface& src, int sx, int sy, int sw, int sh) {
  if (w <= 0 || h <= 0) return;
  uint8_t* out = dst.lock();
  const uint8_t* in = src.lock();
  if (out && in) {
    const PixelFormat df(dst.layout()), sf(src.layout());
    const int db = df.bytesPerPixel, sb = sf.bytesPerPixel;
    // The source column of each target column, -1 where either lies outside
    // its surface.
    std::vector<int> columns(static_cast<size_t>(w));
    for (int j = 0; j < w; ++j) {
      const int64_t col = int64_t(sx) + int64_t(j) * sw / w, dx = int64_t(x) + j;
      columns[size_t(j)] = dx < 0 || dx >= dst.width() || col < 0 || col >= src.width() ? -1 : int(col);
    }
    const bool allInside = std::find(columns.begin(), columns.end(), -1) == columns.end();
    // Unscaled columns that all lie inside both surfaces are read in one run.
    const bool contiguous = allInside && sw == w;
    // Between layouts that convert with masks alone, a pixel is read as its
    // bits kept plus the source's fill, and written as the bits the target keeps.
    const bool masksOnly = df.isArgb32() && sf.isArgb32();
    const uint32_t srcKeep = sf.argbKeep(), srcFill = sf.fill, dstKeep = df.argbKeep();
    // A source row stretched over several target rows is converted once and
    // then copied (between two surfaces: within one, a row written may be one read).
    const bool repeatRows = masksOnly && allInside && &dst != &src;
    int64_t lastRow = -1;
    const uint8_t* lastTarget = nullptr;
    for (int i = 0; i < h; ++i) {
      const int64_t dy = int64_t(y) + i, srow = int64_t(sy) + int64_t(i) * sh / h;
      if (dy < 0 || dy >= dst.height() || srow < 0 || srow >= src.height()) continue;
      const uint8_t* row = in + ptrdiff_t(srow) * src.pitch();
      uint8_t* target = out + ptrdiff_t(dy) * dst.pitch();
      // Marked columns aside, the pixel of target column j is at x + j.
      const int* cols = columns.data();
      if (repeatRows && srow == lastRow) {
        std::memcpy(target + ptrdiff_t(x) * 4, lastTarget + ptrdiff_t(x) * 4, size_t(w) * 4);
        continue;
      }
      lastRow = srow, lastTarget = target;
      if (masksOnly && contiguous) {
        const uint8_t* from = row + ptrdiff_t(sx) * 4;
        uint8_t* to = target + ptrdiff_t(x) * 4;
        for (int j = 0; j < w; ++j) {
          uint32_t px;
          std::memcpy(&px, from + ptrdiff_t(j) * 4, 4);
          px = ((px & srcKeep) | srcFill) & dstKeep;
          std::memcpy(to + ptrdiff_t(j) * 4, &px, 4);
        }
      } else if (masksOnly && allInside) {
        uint8_t* to = target + ptrdiff_t(x) * 4;
        for (int j = 0; j < w; ++j) {
          uint32_t px;
          std::memcpy(&px, row + ptrdiff_t(cols[j]) * 4, 4);
          px = ((px & srcKeep) | srcFill) & dstKeep;
          std::memcpy(to + ptrdiff_t(j) * 4, &px, 4);
        }
      } else if (masksOnly) {
        for (int j = 0; j < w; ++j) {
          if (cols[j] < 0) continue;
          uint32_t px;
          std::memcpy(&px, row + ptrdiff_t(cols[j]) * 4, 4);
          px = ((px & srcKeep) | srcFill) & dstKeep;
          std::memcpy(target + (ptrdiff_t(x) + j) * 4, &px, 4);
        }
      } else {
        for (int j = 0; j < w; ++j)
          if (cols[j] >= 0)
            df.writePixel(target + (ptrdiff_t(x) + j) * db, sf.readPixel(row + ptrdiff_t(cols[j]) * sb));
      }
    }
  }
  if (in) src.unlock();
  if (out) dst.unlock();
}
