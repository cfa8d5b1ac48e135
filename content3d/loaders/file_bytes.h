// Reading a model file whole into memory, for the binary loaders to parse,
// and the two helpers with which they check and read its records.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// The bytes of a file named as a program names it; false when it cannot be
// read (missing, not a regular file, or beyond 32-bit offsets).
bool readFileBytes(const std::string& file, std::vector<uint8_t>& bytes);
// The same file opened for reading in parts, with its size.
bool openFileBytes(const std::string& file, std::ifstream& in, size_t& size);

// Whether count items from first lie inside a list (or file) of size items;
// negative firsts and counts never do.
inline bool spanInside(size_t size, int64_t first, int64_t count) {
  return first >= 0 && count >= 0 && first <= int64_t(size) && count <= int64_t(size) - first;
}

// The little-endian value at p (the processor's own order).
template <class T> T valueAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
