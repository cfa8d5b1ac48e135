// Float-to-integer conversion as the x86 truncating conversion does it: toward
// zero, and INT_MIN for NaN and for values outside the int range. Every place
// where drawing turns a float into a pixel position goes through here, so no
// such conversion is undefined behaviour.
#pragma once

#include <climits>
#include <cmath>

inline int truncateToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
  return static_cast<int>(v);
}

inline int floorToInt(double v) { return truncateToInt(std::floor(v)); }
