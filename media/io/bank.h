// A bank: a block of raw memory that a program sizes, fills and reads. The block
// is kept in steps of 16 bytes and grows by half again, so repeated small
// resizes do not copy every time; shrinking only lowers the size.
#pragma once

#include <cstdint>
#include <memory>

class Bank {
public:
  // A bank of size bytes (0 or more), all 0. Throws std::bad_alloc when the
  // memory cannot be had.
  explicit Bank(int size);

  uint8_t* data() { return data_.get(); }
  int size() const { return size_; }
  int capacity() const { return capacity_; }

  // To n bytes (0 or more); bytes from the old size up are 0. Throws
  // std::bad_alloc, leaving the bank as it was, when growing cannot get memory.
  void resize(int n);

  // Whether the count bytes from offset lie inside the bank.
  bool holds(int offset, int count) const {
    return offset >= 0 && count >= 0 && int64_t(offset) + count <= size_;
  }

private:
  std::unique_ptr<uint8_t[]> data_;
  int size_ = 0;
  int capacity_ = 0; // a multiple of 16, at least size_
};
