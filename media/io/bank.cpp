// Bank memory: creation and the growth policy.
#include "media/io/bank.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// n rounded up to a multiple of 16; more than a bank can address is refused.
int roundedCapacity(int64_t n) {
  const int64_t rounded = (n + 15) & ~int64_t(15);
  if (rounded > INT32_MAX) throw std::bad_alloc();
  return static_cast<int>(rounded);
}

} // namespace

Bank::Bank(int size) : size_(size), capacity_(roundedCapacity(size)) {
  if (capacity_) data_ = std::make_unique<uint8_t[]>(size_t(capacity_)); // zeroed
}

void Bank::resize(int n) {
  if (n > size_) {
    if (n > capacity_) {
      const int capacity = roundedCapacity(std::max<int64_t>(int64_t(capacity_) * 3 / 2, n));
      auto block = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity));
      if (size_) std::memcpy(block.get(), data_.get(), size_t(size_));
      data_ = std::move(block);
      capacity_ = capacity;
    }
    std::memset(data_.get() + size_, 0, size_t(n - size_));
  }
  size_ = n;
}
