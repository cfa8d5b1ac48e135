// A ring of 64 scratch values: products and inverses are written into the slot
// (counter AND 63) and the counter moves on, so chained expressions allocate
// nothing. A result stays valid until 64 more of the same kind are produced.
#pragma once

#include <cstdint>

template <typename T> struct ScratchRing {
  T slots[64];
  uint32_t counter = 0; // wraps silently

  T& take() { return slots[counter++ & 63]; }
  void reset() {
    for (T& v : slots) v.identity();
    counter = 0;
  }
};
