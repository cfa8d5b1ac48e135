// Float-to-integer conversion as the processor's truncating conversion does
// it: toward zero, and the smallest integer for NaN and for values outside the
// int range. The run-time's own conversions (DATA reads, random integers,
// stream and bank values, pixel positions) all go through here, so none of
// them is undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t truncateToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline int32_t floorToInt(double v) { return truncateToInt(std::floor(v)); }
