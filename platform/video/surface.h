// Software surfaces: pixel memory in one exact layout with a pitch, locking,
// colour fills, same-layout blits (solid or with a source colour key), nearest
// stretch blits, a chain of mip-map levels and an attached z-buffer record.
// Canvases draw on these; the display layer presents them and the 3D layer
// uploads them as textures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/video/pixel_layout.h"
#include "platform/video/rect.h"

namespace platform {

// Where a surface is said to live. The memory is the same; the graphics device
// charges video-memory surfaces against its budget.
enum class SurfaceMemory { video, system };

struct SurfaceDesc {
  int width = 0;
  int height = 0;
  PixelLayout layout;
  SurfaceMemory memory = SurfaceMemory::video;
  bool texture = false;   // usable as a texture by the 3D layer
  bool managed = false;   // texture whose upload the 3D layer manages
  bool mipmapped = false; // carries a chain of smaller levels down to 1 x 1
};

// The depth buffer that the 3D layer renders with; here only its shape.
// What a new surface's own memory holds at first.
enum class SurfacePixels {
  zeroed,
  // Left unset, but for the padding at the row ends: for a caller that writes
  // every pixel before anything reads the surface (a decode, a copy over all of it).
  writtenFirst,
};

struct ZBufferRecord {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
};

class Surface {
public:
  // Largest side of any surface; with 64-bit size checks no allocation can wrap.
  static constexpr int kMaxSide = 32768;
  static constexpr uint64_t kMaxBytes = 1ull << 30;

  // A surface with its own memory, zeroed unless pixels says otherwise; null
  // when a side is not positive or too large, the layout has no whole bytes per
  // pixel, or the memory cannot be had. Mip levels get their memory, zeroed,
  // when they are first locked, filled or blitted (mipmap builds write every
  // pixel of a level and take it unset); a level whose memory cannot be had
  // then refuses the lock as a lost surface does.
  static std::shared_ptr<Surface> create(const SurfaceDesc& desc,
                                         SurfacePixels pixels = SurfacePixels::zeroed);
  // A system-memory surface over memory that stays the caller's; the caller keeps
  // it alive and unchanged in size until the surface is released.
  static std::shared_ptr<Surface> wrap(void* pixels, int width, int height, int pitch,
                                       const PixelLayout& layout);
  // Bytes that create() would take for desc, mip levels included; 0 when refused.
  static uint64_t bytesFor(const SurfaceDesc& desc);

  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();

  const SurfaceDesc& desc() const { return desc_; }
  int width() const { return desc_.width; }
  int height() const { return desc_.height; }
  int pitch() const { return pitch_; }
  const PixelLayout& layout() const { return desc_.layout; }
  Rect bounds() const { return {0, 0, desc_.width, desc_.height}; }
  uint64_t byteSize() const;

  // Nested; the pixels while locked, null when the surface is lost (or is a mip
  // level whose memory cannot be had).
  uint8_t* lock();
  // lock() for a caller that writes every pixel before anything reads them: a
  // mip level not yet given memory gets it unset rather than zeroed.
  uint8_t* lockToOverwrite();
  void unlock();
  int lockCount() const { return lockCount_; }

  // A lost surface refuses locks, fills and blits until it is restored (the
  // memory is kept). Nothing on Linux loses surfaces; the display layer and the
  // tests may.
  void markLost() { lost_ = true; }
  void restore() { lost_ = false; }
  bool isLost() const { return lost_; }

  // Fills r (inside the surface) with a pixel value; false when r is empty,
  // outside the surface or the surface is lost.
  bool fill(const Rect& r, uint32_t pixel);
  // Copies srcRect of src to dst (same size, each inside its surface, same layout),
  // skipping source pixels equal to key when one is given. Safe when src is this
  // surface and the rectangles overlap.
  bool blit(const Rect& dst, const Surface& src, const Rect& srcRect,
            std::optional<uint32_t> key = std::nullopt);
  // Nearest-pixel scaling of srcRect onto dst, same layout; refuses rectangles
  // outside either surface.
  bool stretchBlit(const Rect& dst, const Surface& src, const Rect& srcRect);

  // Exchanges the pixel memory of two surfaces of the same shape (the two stores
  // of a full-screen flip chain); false, changing nothing, when their size,
  // layout or pitch differ, either is locked or carries mip levels.
  static bool swapMemory(Surface& a, Surface& b);

  // The next smaller mip level, null at the last one. byteSize() counts every
  // level, whether its memory is had yet or not.
  Surface* nextMipLevel() const { return nextLevel_.get(); }

  bool attachZBuffer(int bitDepth);
  void removeZBuffer() { zBuffer_.reset(); }
  const ZBufferRecord* zBuffer() const { return zBuffer_ ? &*zBuffer_ : nullptr; }

private:
  Surface(const SurfaceDesc& desc, uint8_t* pixels, int pitch, bool owned);
  // The top level with its memory, the mip levels without theirs.
  static std::unique_ptr<Surface> make(const SurfaceDesc& desc, SurfacePixels pixels, bool topLevel);
  // The memory, had first when this is a mip level that has none yet; null
  // when it cannot be had.
  uint8_t* memory(SurfacePixels first = SurfacePixels::zeroed) const;

  SurfaceDesc desc_;
  mutable uint8_t* pixels_; // null only for a mip level not yet given memory
  int pitch_;
  bool owned_;
  bool lost_ = false;
  int lockCount_ = 0;
  std::unique_ptr<Surface> nextLevel_;
  std::optional<ZBufferRecord> zBuffer_;
};

} // namespace platform
