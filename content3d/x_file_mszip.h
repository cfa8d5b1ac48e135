// The body of a compressed .x file ("tzip" and "bzip"): after the 16-byte
// header, the size of the whole file once inflated (header included), then
// blocks of a 16-bit inflated size, a 16-bit stored size (which counts the
// two bytes "CK" that follow) and raw deflate data. Each block may refer back
// into the block before it, as into a dictionary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most a compressed file may inflate to: far beyond any model, and within
// what a 32-bit process can hold next to the objects read from it.
inline constexpr size_t kMaxInflatedXFile = size_t(256) << 20;

// Inflates the bytes after the header into out; false, with out empty, when a
// size lies, a block is cut off or damaged, or the whole exceeds the limit.
bool inflateXFileBody(std::string_view compressed, std::string& out, size_t limit = kMaxInflatedXFile);
