// The memory form of one pixel: bits per pixel and the bit mask of each channel.
// Surfaces are created in one of these layouts; the named ones below are every
// layout this run-time's display, image and texture code makes.
#pragma once

#include <cstdint>

namespace platform {

struct PixelLayout {
  int bitCount = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  uint32_t alphaMask = 0; // 0 when the layout stores no alpha

  int bytesPerPixel() const { return bitCount / 8; }
  friend bool operator==(const PixelLayout&, const PixelLayout&) = default;
};

inline constexpr PixelLayout kR5G6B5{16, 0xF800, 0x07E0, 0x001F, 0};
inline constexpr PixelLayout kX1R5G5B5{16, 0x7C00, 0x03E0, 0x001F, 0};
inline constexpr PixelLayout kA1R5G5B5{16, 0x7C00, 0x03E0, 0x001F, 0x8000};
inline constexpr PixelLayout kA4R4G4B4{16, 0x0F00, 0x00F0, 0x000F, 0xF000};
inline constexpr PixelLayout kR8G8B8{24, 0xFF0000, 0x00FF00, 0x0000FF, 0};
inline constexpr PixelLayout kX8R8G8B8{32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
inline constexpr PixelLayout kA8R8G8B8{32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};

} // namespace platform
