// Bounded little-endian reading of model files held in memory. Every read is
// checked against the end of the reader's range; one past it yields 0 (or "")
// and clears ok() for good, so a reader can check once after a group of
// fields. Chunked formats take a sub-reader per chunk body. Files are read
// whole with readFileBytes (content3d/loaders/file_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine3d/geom/geom_vector.h"

class ByteReader {
public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), end_(size) {}
  explicit ByteReader(const std::vector<uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  size_t remaining() const { return end_ - pos_; }
  bool atEnd() const { return pos_ == end_; }
  // Whether n more bytes remain (false, without failing, when not).
  bool has(uint64_t n) const { return ok_ && n <= remaining(); }

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  int32_t i32() { return int32_t(u32()); }
  float f32();
  // Three floats x, y, z.
  Vector vector3() {
    const float x = f32(), y = f32(), z = f32();
    return {x, y, z};
  }
  // Bytes up to a NUL within the range; the NUL is consumed.
  std::string cstring();
  void skip(uint64_t n);
  // A reader over the next n bytes; this one moves past them.
  ByteReader take(uint64_t n);

private:
  bool need(uint64_t n);
  const uint8_t* data_ = nullptr;
  size_t pos_ = 0, end_ = 0;
  bool ok_ = true;
};

// Calls handle(id, body) for each chunk from r's position to its end.
// readHeader(r, id, bodyLength) reads one chunk header; it returns false at a
// mark that ends the list, and fails r on a header it cannot accept. A header
// or body past the end sets failed, and so does a handler that leaves its body
// failed; the walk stops at the first failure.
template <class Id, class ReadHeader, class Handle>
void walkChunks(ByteReader& r, bool& failed, ReadHeader&& readHeader, Handle&& handle) {
  while (!r.atEnd() && !failed) {
    Id id{};
    uint64_t length = 0;
    const bool more = readHeader(r, id, length);
    if (!r.ok()) {
      failed = true;
      return;
    }
    if (!more) return;
    ByteReader body = r.take(length);
    if (!body.ok()) {
      failed = true;
      return;
    }
    handle(id, body);
    if (!body.ok()) failed = true;
  }
}
