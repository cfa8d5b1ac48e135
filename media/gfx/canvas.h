// The one 2D drawing surface of the run-time: a software surface with its pixel
// format and drawing state (colours, mask colour, font, viewport, origin,
// handle), a change counter, nested locking for pixel access, a lazily built
// 1-bit collision mask and a system-memory backup. Buffers, image frames, font
// atlases, movie frames, textures, lightmaps and heightmaps are all canvases;
// the graphics device makes and frees them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "media/gfx/pixel_format.h"
#include "platform/video/rect.h"
#include "platform/video/surface.h"

class GraphicsDevice;
class Font;

// Canvas flags, fixed when a canvas is made.
enum CanvasFlags : int {
  kCanvasColorTexture = 0x1,
  kCanvasAlphaTexture = 0x2,
  kCanvasMaskedTexture = 0x4,
  kCanvasMipmapped = 0x8,
  kCanvasClampU = 0x10,
  kCanvasClampV = 0x20,
  kCanvasSphereMap = 0x40,
  kCanvasManagedTexture = 0x1000,
  kCanvasSystemMemory = 0x2000,
  kCanvasSystemARGB = 0x4000,
};

class Canvas {
public:
  using Rect = platform::Rect;
  using SurfacePtr = std::shared_ptr<platform::Surface>;

  // Takes a share of the surface; with kCanvasManagedTexture builds its mip-maps.
  Canvas(GraphicsDevice* device, SurfacePtr surface, int flags);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  platform::Surface* getSurface() const { return surface_.get(); }
  const SurfacePtr& sharedSurface() const { return surface_; }
  GraphicsDevice* getDevice() const { return device_; }
  int getFlags() const { return flags_; }
  int getWidth() const { return bounds_.right; }
  int getHeight() const { return bounds_.bottom; }
  int getDepth() const { return format_.depth; }
  const PixelFormat& getFormat() const { return format_; }
  void getOrigin(int& x, int& y) const { x = originX_, y = originY_; }
  void getHandle(int& x, int& y) const { x = handleX_, y = handleY_; }
  int getHandleX() const { return handleX_; }
  int getHandleY() const { return handleY_; }
  void getViewport(int& x, int& y, int& width, int& height) const;
  const Rect& viewport() const { return viewport_; }
  uint32_t getMask() const { return format_.toARGB(maskPixel_); }
  uint32_t getColor() const { return format_.toARGB(colorPixel_); }
  Font* getFont() const { return font_; }
  int getModified() const { return modified_.load(std::memory_order_acquire); }

  void setFont(Font* font) { font_ = font; }
  void setMask(uint32_t argb) { maskPixel_ = format_.fromARGB(argb); }
  void setColor(uint32_t argb);
  void setClsColor(uint32_t argb) { clsPixel_ = format_.fromARGB(argb | 0xFF000000u); }
  void setOrigin(int x, int y) { originX_ = x, originY_ = y; }
  void setHandle(int x, int y) { handleX_ = x, handleY_ = y; }
  void setViewport(int x, int y, int width, int height);
  void setModified(int value) { modified_.store(value, std::memory_order_release); }

  // Drawing; coordinates are offset by the origin and clipped to the viewport.
  void cls();
  void plot(int x, int y);
  void line(int x1, int y1, int x2, int y2);
  void rect(int x, int y, int width, int height, bool solid);
  void oval(int x, int y, int width, int height, bool solid);
  void blit(int x, int y, Canvas& source, int sx, int sy, int width, int height, bool solid);
  // The string's bytes in the canvas's font and drawing colour; nothing without a font.
  void text(int x, int y, std::string_view s);
  // For code that changed the pixels by other means: counts a change and keeps
  // the collision mask current over r.
  void damage(const Rect& r);

  // Nested pixel access. While locked, pixel x, y is at
  // getLockBits() + y * getLockPitch() + x * bytes per pixel; the bits are null
  // when the surface could not be locked.
  void lock();
  void unlock();
  int getLockCount() const { return lockCount_; }
  uint8_t* getLockBits() const { return lockBits_; }
  int getLockPitch() const { return lockPitch_; }

  void setPixel(int x, int y, uint32_t argb);
  uint32_t getPixel(int x, int y);
  // No origin, no viewport; the canvas must be locked. Positions outside the
  // surface (or an unlocked canvas) are ignored; reading them gives 0.
  void setPixelFast(int x, int y, uint32_t argb);
  uint32_t getPixelFast(int x, int y) const;
  // A run of count pixels from (x, y) to the right, as setPixelFast would
  // write them one by one: the part outside the surface is left out.
  void setPixelsFast(int x, int y, const uint32_t* argb, int count);
  void copyPixel(int x, int y, Canvas& source, int sx, int sy);
  void copyPixelFast(int x, int y, Canvas& source, int sx, int sy);

  bool collide(int x, int y, Canvas& other, int otherX, int otherY, bool boxOnly);
  bool rectCollide(int x, int y, int rx, int ry, int rw, int rh, bool boxOnly);
  void updateMask(const Rect& r);
  // Mask words of one row (for tests and tools); null until the first pixel test.
  const uint32_t* collisionMaskRow(int y) const {
    return collisionMask_ ? collisionMask_.get() + size_t(y) * size_t(maskWords_) : nullptr;
  }

  // The surface for texturing, with its mip-maps built on the first call and
  // rebuilt when the canvas changed since they were last built.
  platform::Surface* texSurface();
  bool attachZBuffer(int bitDepth);
  void removeZBuffer();

  void backup();
  void restore();
  bool hasBackup() const { return backup_ != nullptr; }

  // Kept by the 3D layer: the change counter at the last upload of this canvas
  // into a device texture and at the last read-back of rendered pixels into it,
  // and that texture's name (0 for none). Atomic like the change counter, which
  // the repaint thread of the windowed modes reads.
  std::atomic<int> modifiedAtUpload{-1};
  std::atomic<int> modifiedAtReadback{-1};
  std::atomic<uint32_t> deviceTexture{0};

private:
  void countChange(int n = 1) {
    modified_.store(modified_.load(std::memory_order_relaxed) + n, std::memory_order_release);
  }
  // Fills r, already inside the viewport, with a pixel value.
  void fillRect(const Rect& r, uint32_t pixel);
  void afterDrawing(const Rect& affected);
  bool buildMask();
  void blitConverted(const Rect& dst, Canvas& source, const Rect& src, bool solid);
  void writeLinePixels(int x, int y, int dx, int dy);

  int flags_;
  GraphicsDevice* device_;
  SurfacePtr surface_;
  bool hasZBuffer_ = false;
  std::atomic<int> modified_{0};
  SurfacePtr backup_;
  int lockPitch_ = 0;
  int lockCount_ = 0;
  int modifiedAtLock_ = 0;
  int modifiedAtMipmap_ = 0;
  bool mipmapsBuilt_ = false;
  uint8_t* lockBits_ = nullptr;
  int maskWords_ = 0;
  std::unique_ptr<uint32_t[]> collisionMask_;
  Rect bounds_;
  PixelFormat format_;
  Font* font_ = nullptr;
  Rect viewport_;
  int originX_ = 0;
  int originY_ = 0;
  int handleX_ = 0;
  int handleY_ = 0;
  uint32_t maskPixel_ = 0;
  uint32_t colorPixel_ = 0;
  uint32_t colorARGB_ = 0xFFFFFFFFu;
  uint32_t clsPixel_ = 0;
};

// Averages one mip level into the next, down the whole chain of surface.
void buildMipmaps(platform::Surface& surface);
