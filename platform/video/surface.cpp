// Software surfaces: memory, locking, fills and blits.
#include "platform/video/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Keeps pictures in main memory and fills, copies and scales them on the CPU. create checks the
// shape and the total size, then make builds the surface and its chain of halved levels; wrap uses
// the caller's memory instead. Locks, fills and blits get their pixels through memory, which
// allocates at first need, and they refuse a lost surface. Blits want equal layouts and convert
// nothing. byPixelSize picks the pixel type once per call, and the templates above the class's
// methods then loop over rows of that type.
constexpr int kPitchAlign = 4;

// Rounds a row up to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, so the pitch is 16.
// Computed in 64 bits so the product can't overflow.
uint64_t pitchFor(int width, int bytesPerPixel) {
  uint64_t row = uint64_t(width) * uint64_t(bytesPerPixel);
  return (row + kPitchAlign - 1) / kPitchAlign * kPitchAlign;
}

// The bit count must fill its bytes exactly, so a layout declared with 15 bits is refused. The
// pixel templates rely on the range of 1 to 4 bytes.
bool validShape(int width, int height, const PixelLayout& layout) {
  int bpp = layout.bytesPerPixel();
  return width > 0 && height > 0 && width <= Surface::kMaxSide && height <= Surface::kMaxSide &&
         bpp >= 1 && bpp <= 4 && layout.bitCount == bpp * 8;
}

// Halves each side, rounding down but not below 1: 5 x 2 is followed by 2 x 1, then 1 x 1, where
// hasNextLevel ends the chain.
SurfaceDesc nextLevelDesc(const SurfaceDesc& d) {
  SurfaceDesc n = d;
  n.width = std::max(1, d.width / 2);
  n.height = std::max(1, d.height / 2);
  return n;
}

bool hasNextLevel(const SurfaceDesc& d) { return d.mipmapped && (d.width > 1 || d.height > 1); }

// A 24-bit pixel as a little-endian 3-byte value.
struct Pixel24 {
  uint8_t b[3];
  uint32_t value() const { return b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16; }
};
// Rows are walked as arrays of this type, so any padding would shift each pixel after the first.
static_assert(sizeof(Pixel24) == 3);

// Bits above the pixel's size are dropped, so a fill value may carry more than the layout holds.
template <typename T> T valueOf(uint32_t v) {
  if constexpr (std::is_same_v<T, Pixel24>)
    return Pixel24{{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}};
  else
    return T(v);
}

template <typename T> void fillRows(uint8_t* row, int pitch, int width, int height, uint32_t v) {
  T pixel = valueOf<T>(v);
  for (int y = 0; y < height; ++y, row += pitch) {
    T* p = reinterpret_cast<T*>(row);
    if constexpr (std::is_same_v<T, uint8_t>)
      std::memset(p, pixel, size_t(width));
    else
      std::fill_n(p, width, pixel);
  }
}

#ifdef __SSE2__
// 16- and 32-bit keyed rows, 16 bytes at a time: where the source equals the key
// the destination keeps its own bytes. Blocks go in the row's direction, and each
// block is read whole before it is written, so overlapping rows stay correct.
template <typename T> __m128i equalTo(__m128i v, __m128i key) {
  if constexpr (sizeof(T) == 4) return _mm_cmpeq_epi32(v, key);
  else return _mm_cmpeq_epi16(v, key);
}

// Loads and stores are the unaligned kind, as a rectangle may start at any pixel.
template <typename T> void keyedBlock(T* d, const T* s, __m128i key) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  __m128i keep = equalTo<T>(v, key);
  // keep has all bits set where the source is the key: those pixels take the old destination, the
  // others the source.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, v)));
}
#endif

// One keyed row; backwards when the destination overlaps the source to its right.
template <typename T> void keyedRow(T* d, const T* s, int n, uint32_t key, bool backwards) {
  // Three-byte pixels don't divide a 16-byte block evenly, so they go one at a time.
  if constexpr (std::is_same_v<T, Pixel24>) {
    if (backwards) {
      for (int i = n - 1; i >= 0; --i)
        if (s[i].value() != key) d[i] = s[i];
    } else {
      for (int i = 0; i < n; ++i)
        if (s[i].value() != key) d[i] = s[i];
    }
  } else {
    const T k = T(key);
    int i = 0, end = n;
#ifdef __SSE2__
    if constexpr (sizeof(T) >= 2) {
      // 8 pixels of 16 bits or 4 of 32 bits in a block; 8-bit rows skip the blocks and use the
      // loops below.
      constexpr int kStep = 16 / sizeof(T);
      const __m128i vk = sizeof(T) == 4 ? _mm_set1_epi32(int(key)) : _mm_set1_epi16(short(key));
      if (backwards) {
        // Takes whole blocks from the right end. With 10 pixels of 16 bits it handles 2 to 9 and
        // leaves end at 2, so the loop below finishes 1 and 0. Going forwards, 0 to 7 go in a
        // block and 8 and 9 remain.
        for (; end >= kStep; end -= kStep) keyedBlock(d + end - kStep, s + end - kStep, vk);
      } else {
        for (; i + kStep <= n; i += kStep) keyedBlock(d + i, s + i, vk);
      }
    }
#endif
    if (backwards) {
      for (int j = end - 1; j >= 0; --j) {
        T v = s[j];
        if (v != k) d[j] = v;
      }
    } else {
      for (; i < n; ++i) {
        T v = s[i];
        if (v != k) d[i] = v;
      }
    }
  }
}

template <typename T>
void keyedBlit(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int width, int height,
               uint32_t key, bool bottomUp, bool backwards) {
  // The direction of the rows is separate from the direction inside a row; blit sets each from its
  // own axis.
  for (int i = 0; i < height; ++i) {
    int y = bottomUp ? height - 1 - i : i;
    keyedRow(reinterpret_cast<T*>(dst + ptrdiff_t(y) * dstPitch),
             reinterpret_cast<const T*>(src + ptrdiff_t(y) * srcPitch), width, key, backwards);
  }
}

template <typename T>
void stretchRows(uint8_t* dst, int dstPitch, const Rect& d, const uint8_t* src, int srcPitch,
                 const Rect& s) {
  int dw = d.width(), dh = d.height(), sw = s.width(), sh = s.height();
  // The source column of each target column is worked out once and reused for every row.
  std::vector<int> columns(static_cast<size_t>(dw));
  // Picks the nearest source pixel at or before the exact place: 2 columns stretched to 4 read 0,
  // 0, 1, 1, and 4 shrunk to 2 read 0, 2. As j stays below dw, the result stays inside the source.
  // The 64-bit product can't overflow.
  for (int j = 0; j < dw; ++j) columns[j] = s.left + int(int64_t(j) * sw / dw);
  for (int i = 0; i < dh; ++i) {
    int sy = s.top + int(int64_t(i) * sh / dh);
    const T* in = reinterpret_cast<const T*>(src + ptrdiff_t(sy) * srcPitch);
    T* out = reinterpret_cast<T*>(dst + ptrdiff_t(d.top + i) * dstPitch) + d.left;
    for (int j = 0; j < dw; ++j) out[j] = in[columns[j]];
  }
}

// The value handed to f matters only for its type, which the callers read with decltype to choose
// a template.
template <typename F> void byPixelSize(int bytesPerPixel, F&& f) {
  switch (bytesPerPixel) {
  case 1: f(uint8_t{}); break;
  case 2: f(uint16_t{}); break;
  case 3: f(Pixel24{}); break;
  default: f(uint32_t{}); break;
  }
}

// Shifting a 32-bit value by 32 is undefined, hence the separate case; 16 gives 0xFFFF.
uint32_t depthMask(int bitCount) { return bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1; }

} // namespace

// Adds up the whole chain. A mipmapped 4 x 4 surface of 16 bits needs 32 bytes, then 8 for 2 x 2
// and 4 for 1 x 1 with its padded row, 44 in all. Zero means a bad shape or too many bytes, and
// create refuses both.
uint64_t Surface::bytesFor(const SurfaceDesc& desc) {
  if (!validShape(desc.width, desc.height, desc.layout)) return 0;
  uint64_t total = 0;
  SurfaceDesc d = desc;
  for (;;) {
    total += pitchFor(d.width, d.layout.bytesPerPixel()) * uint64_t(d.height);
    if (!hasNextLevel(d)) break;
    d = nextLevelDesc(d);
  }
  return total <= kMaxBytes ? total : 0;
}

// Relies on create having checked the shape.
std::unique_ptr<Surface> Surface::make(const SurfaceDesc& desc, SurfacePixels pixels, bool topLevel) {
  const uint64_t pitch = pitchFor(desc.width, desc.layout.bytesPerPixel());
  std::unique_ptr<Surface> s(new Surface(desc, nullptr, int(pitch), true));
  // Only the top level is allocated at once, so running out of memory shows up in create; smaller
  // levels wait for their first use.
  if (topLevel && !s->memory(pixels)) return nullptr;
  if (hasNextLevel(desc)) s->nextLevel_ = make(nextLevelDesc(desc), pixels, false);
  return s;
}

std::shared_ptr<Surface> Surface::create(const SurfaceDesc& desc, SurfacePixels pixels) {
  if (bytesFor(desc) == 0) return nullptr;
  return std::shared_ptr<Surface>(make(desc, pixels, true));
}

std::shared_ptr<Surface> Surface::wrap(void* pixels, int width, int height, int pitch,
                                       const PixelLayout& layout) {
  if (!pixels || !validShape(width, height, layout)) return nullptr;
  // Rows may be padded but must not overlap, and bottom-up pictures with a negative pitch are
  // refused.
  if (pitch < 0 || uint64_t(pitch) < uint64_t(width) * uint64_t(layout.bytesPerPixel()))
    return nullptr;
  SurfaceDesc desc{width, height, layout, SurfaceMemory::system, false, false, false};
  // Not owned: the destructor leaves the memory alone, so the caller has to keep it valid while
  // the surface uses it.
  return std::shared_ptr<Surface>(new Surface(desc, static_cast<uint8_t*>(pixels), pitch, false));
}

Surface::Surface(const SurfaceDesc& desc, uint8_t* pixels, int pitch, bool owned)
    : desc_(desc), pixels_(pixels), pitch_(pitch), owned_(owned) {}

Surface::~Surface() {
  if (owned_) std::free(pixels_);
}

// Zeroed memory comes from calloc, which can hand over fresh pages that are
// zero already without writing them.
uint8_t* Surface::memory(SurfacePixels first) const {
  // The first allocation stays, so the argument has no effect once pixels exist.
  if (pixels_) return pixels_;
  const size_t rowBytes = size_t(desc_.width) * size_t(desc_.layout.bytesPerPixel());
  const size_t pitch = size_t(pitch_), height = size_t(desc_.height);
  if (first == SurfacePixels::zeroed) {
    pixels_ = static_cast<uint8_t*>(std::calloc(height, pitch));
  } else if ((pixels_ = static_cast<uint8_t*>(std::malloc(height * pitch))) && rowBytes < pitch) {
    // The caller promises to write the pixels but not the padding, so that is cleared here. Three
    // pixels of 24 bits use 9 of 12 bytes, and the last 3 become zero.
    for (size_t y = 0; y < height; ++y) std::memset(pixels_ + y * pitch + rowBytes, 0, pitch - rowBytes);
  }
  return pixels_;
}

bool Surface::swapMemory(Surface& a, Surface& b) {
  // Both must have the same shape and pitch, or the memory wouldn't fit its new owner. A lock
  // forbids the swap because its holder's pointer would then belong to the other surface.
  if (&a == &b || a.desc_.width != b.desc_.width || a.desc_.height != b.desc_.height ||
      !(a.desc_.layout == b.desc_.layout) || a.pitch_ != b.pitch_ || a.lockCount_ || b.lockCount_ ||
      a.nextLevel_ || b.nextLevel_)
    return false;
  std::swap(a.pixels_, b.pixels_);
  // Ownership travels with the memory; otherwise borrowed memory could be freed and our own
  // leaked.
  std::swap(a.owned_, b.owned_);
  return true;
}

uint64_t Surface::byteSize() const {
  uint64_t own = uint64_t(pitch_) * uint64_t(desc_.height);
  return nextLevel_ ? own + nextLevel_->byteSize() : own;
}

uint8_t* Surface::lock() {
  // A failed lock isn't counted. Locks may nest, and swapMemory refuses until each has been
  // matched by an unlock.
  if (lost_ || !memory()) return nullptr;
  ++lockCount_;
  return pixels_;
}

uint8_t* Surface::lockToOverwrite() {
  // Spares the clearing of new memory, so the caller must write every pixel if this is the first
  // use. Pixels that exist already are kept.
  if (lost_ || !memory(SurfacePixels::writtenFirst)) return nullptr;
  ++lockCount_;
  return pixels_;
}

void Surface::unlock() {
  if (lockCount_ > 0) --lockCount_;
}

bool Surface::fill(const Rect& r, uint32_t pixel) {
  if (lost_ || !bounds().contains(r) || !memory()) return false;
  int bpp = desc_.layout.bytesPerPixel();
  uint8_t* row = pixels_ + ptrdiff_t(r.top) * pitch_ + ptrdiff_t(r.left) * bpp;
  byPixelSize(bpp, [&](auto t) { fillRows<decltype(t)>(row, pitch_, r.width(), r.height(), pixel); });
  return true;
}

bool Surface::blit(const Rect& dst, const Surface& src, const Rect& srcRect,
                   std::optional<uint32_t> key) {
  if (lost_ || src.lost_ || !(desc_.layout == src.desc_.layout)) return false;
  if (dst.width() != srcRect.width() || dst.height() != srcRect.height()) return false;
  if (!bounds().contains(dst) || !src.bounds().contains(srcRect)) return false;
  if (!memory() || !src.memory()) return false;
  int bpp = desc_.layout.bytesPerPixel();
  uint8_t* d = pixels_ + ptrdiff_t(dst.top) * pitch_ + ptrdiff_t(dst.left) * bpp;
  const uint8_t* s = src.pixels_ + ptrdiff_t(srcRect.top) * src.pitch_ + ptrdiff_t(srcRect.left) * bpp;
  bool same = &src == this;
  // When rows move down within one surface, the lowest goes first. Copying from top 8 to top 10 in
  // the other order would overwrite row 10 before it was read for row 12.
  bool bottomUp = same && dst.top > srcRect.top;
  int w = dst.width(), h = dst.height();
  if (!key) {
    size_t rowBytes = size_t(w) * size_t(bpp);
    for (int i = 0; i < h; ++i) {
      int y = bottomUp ? h - 1 - i : i;
      // memmove copes with overlap inside a row, so an unkeyed copy needs no left or right
      // direction.
      std::memmove(d + ptrdiff_t(y) * pitch_, s + ptrdiff_t(y) * src.pitch_, rowBytes);
    }
    return true;
  }
  // The keyed loops have no such help: a move to the right must start at the right end, or it
  // would read pixels it has just written.
  bool backwards = same && dst.left > srcRect.left;
  // Bits above the depth are cut off, since a 24-bit pixel compares with its top byte zero and a
  // key of 0xFF112233 would match nothing.
  uint32_t k = *key & depthMask(desc_.layout.bitCount);
  byPixelSize(bpp, [&](auto t) {
    keyedBlit<decltype(t)>(d, pitch_, s, src.pitch_, w, h, k, bottomUp, backwards);
  });
  return true;
}

bool Surface::stretchBlit(const Rect& dst, const Surface& src, const Rect& srcRect) {
  if (lost_ || src.lost_ || !(desc_.layout == src.desc_.layout)) return false;
  if (!bounds().contains(dst) || !src.bounds().contains(srcRect)) return false;
  int bpp = desc_.layout.bytesPerPixel();
  if (&src == this) {
    // Scale from a copy so overlapping rectangles read only unchanged pixels.
    std::shared_ptr<Surface> copy = create({srcRect.width(), srcRect.height(), desc_.layout, SurfaceMemory::system},
                                           SurfacePixels::writtenFirst);
    if (!copy || !copy->blit(copy->bounds(), src, srcRect)) return false;
    // Goes one level deep at most, as the copy is a different surface from this one.
    return stretchBlit(dst, *copy, copy->bounds());
  }
  if (!memory() || !src.memory()) return false;
  byPixelSize(bpp, [&](auto t) {
    stretchRows<decltype(t)>(pixels_, pitch_, dst, src.pixels_, src.pitch_, srcRect);
  });
  return true;
}

bool Surface::attachZBuffer(int bitDepth) {
  if (bitDepth <= 0) return false;
  // Records the size and depth only; no depth memory is allocated here. A second call replaces the
  // record.
  zBuffer_ = ZBufferRecord{desc_.width, desc_.height, bitDepth};
  return true;
}

} // namespace platform
