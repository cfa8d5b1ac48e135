// Row-vector matrix products for the device's transforms.
#include "platform/render/render_device.h"

namespace platform {

// With row vectors, p * (a * b) equals (p * a) * b, so the left factor acts first: world * view
// takes a point through world, then view. Swapping the operands changes the result.
Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

bool texelFormatFor(const PixelLayout& layout, TexelFormat& format) {
  struct Entry {
    PixelLayout layout;
    TexelFormat format;
  };
  static constexpr Entry kTable[] = {
      {kA8R8G8B8, TexelFormat::bgra8},    {kX8R8G8B8, TexelFormat::bgrx8},
      {kR5G6B5, TexelFormat::rgb565},     {kA1R5G5B5, TexelFormat::argb1555},
      {kX1R5G5B5, TexelFormat::xrgb1555}, {kA4R4G4B4, TexelFormat::argb4444},
  };
  for (const Entry& e : kTable)
    if (e.layout == layout) {
      format = e.format;
      return true;
    }
  // No entry matched: format still holds whatever the caller put there, so read it only after a
  // true return.
  return false;
}

} // namespace platform
