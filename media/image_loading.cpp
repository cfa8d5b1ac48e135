// Canvas surfaces from image files: decode, apply the alpha rule for the canvas
// flags, then copy (scaling when a texture size was fitted) into the surface.
// FreeImage decodes; a BMP it refuses goes to our own reader.
#include <algorithm>

#include "media/bmp_file.h"
#include "media/graphics_device.h"
#include "platform/image_file.h"
#include "platform/program_path.h"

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
  std::unique_ptr<platform::ImageFile> image = platform::ImageFile::load(path);
  if (!image) image = readBmpFile(path);
  if (!image) return nullptr;
  const int w = image->width(), h = image->height();
  // The decoded pixels themselves serve as the source surface; it is released
  // before the image.
  std::shared_ptr<Surface> pixels = Surface::wrap(image->bits(), w, h, image->pitch(), platform::kA8R8G8B8);
  if (!pixels) return nullptr;
  applyAlphaRule(image->bits(), w, h, image->pitch(), flags, image->hasAlpha());
  std::shared_ptr<Surface> surface = createCanvasSurface(w, h, flags);
  if (surface) copySurfaceScaled(*surface, 0, 0, surface->width(), surface->height(), *pixels, 0, h - 1, w, -h);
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
    std::vector<int> columns(static_cast<size_t>(w));
    for (int j = 0; j < w; ++j) columns[size_t(j)] = int(int64_t(sx) + int64_t(j) * sw / w);
    for (int i = 0; i < h; ++i) {
      const int64_t dy = int64_t(y) + i, srow = int64_t(sy) + int64_t(i) * sh / h;
      if (dy < 0 || dy >= dst.height() || srow < 0 || srow >= src.height()) continue;
      const uint8_t* row = in + ptrdiff_t(srow) * src.pitch();
      uint8_t* target = out + ptrdiff_t(dy) * dst.pitch();
      for (int j = 0; j < w; ++j) {
        const int64_t dx = int64_t(x) + j;
        const int col = columns[size_t(j)];
        if (dx < 0 || dx >= dst.width() || col < 0 || col >= src.width()) continue;
        df.writePixel(target + ptrdiff_t(dx) * db, sf.readPixel(row + ptrdiff_t(col) * sb));
      }
    }
  }
  if (in) src.unlock();
  if (out) dst.unlock();
}
