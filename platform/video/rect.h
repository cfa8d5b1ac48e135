// Rectangles of pixels, right- and bottom-exclusive, as surfaces and canvases use them.
#pragma once

namespace platform {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return left >= right || top >= bottom; }
  // Whether r lies wholly inside this rectangle (an empty r never does).
  bool contains(const Rect& r) const {
    return !r.empty() && r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace platform
