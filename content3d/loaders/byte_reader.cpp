// Bounded reads over a model file's bytes.
#include "content3d/loaders/byte_reader.h"

#include <cstring>

// Reads little-endian fields from a byte range, moving the position only after need() or cstring's
// own NUL search has succeeded. A failed read therefore leaves the position where it was, and
// every later read fails too.
bool ByteReader::need(uint64_t n) {
  if (has(n)) return true;
  ok_ = false;
  return false;
}

uint8_t ByteReader::u8() {
  if (!need(1)) return 0;
  return data_[pos_++];
}

uint16_t ByteReader::u16() {
  if (!need(2)) return 0;
  const auto v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
  pos_ += 2;
  return v;
}

uint32_t ByteReader::u32() {
  if (!need(4)) return 0;
  const uint32_t v = data_[pos_] | data_[pos_ + 1] << 8 | data_[pos_ + 2] << 16 | uint32_t(data_[pos_ + 3]) << 24;
  pos_ += 4;
  return v;
}

float ByteReader::f32() {
  const uint32_t bits = u32();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

std::string ByteReader::cstring() {
  if (!ok_ || remaining() == 0) {
    ok_ = false;
    return {};
  }
  const void* nul = std::memchr(data_ + pos_, 0, remaining());
  if (!nul) {
    ok_ = false;
    return {};
  }
  const size_t length = size_t(static_cast<const uint8_t*>(nul) - (data_ + pos_));
  std::string s(reinterpret_cast<const char*>(data_ + pos_), length);
  pos_ += length + 1;
  return s;
}

void ByteReader::skip(uint64_t n) {
  if (need(n)) pos_ += size_t(n);
}

// The sub-reader borrows the same bytes and keeps its own position and ok state, so a later
// failure inside it does not mark this reader. When too few bytes remain, both are failed.
ByteReader ByteReader::take(uint64_t n) {
  if (!need(n)) {
    ByteReader failed;
    failed.ok_ = false;
    return failed;
  }
  ByteReader sub(data_ + pos_, size_t(n));
  pos_ += size_t(n);
  return sub;
}
