// The run-time's own float-to-integer conversion (DATA reads, random integers,
// stream and bank values): truncation toward zero, as the processor's
// truncating conversion does it, so NaN and out-of-range values give the
// smallest integer instead of undefined behaviour.
#pragma once

#include <cstdint>

inline int32_t truncateToInt(float x) {
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(x);
}
