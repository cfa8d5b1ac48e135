// Inflating compressed .x files with zlib, one block at a time. Every size is
// checked before it is trusted: the blocks' sizes must add up to the stated
// whole, and each block must inflate to exactly its stated size from exactly
// its stored bytes.
#include "content3d/x_file_mszip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// How far back a block may refer: the deflate window.
constexpr size_t kWindow = 32768;

uint16_t u16At(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

struct Block {
  size_t inflated;
  std::string_view data; // the raw deflate bytes, after "CK"
};

// The blocks in file order; false when a block header or its data is cut
// off, lacks "CK", or the sizes do not add up to the stated whole.
bool splitBlocks(std::string_view in, size_t limit, std::vector<Block>& blocks) {
  if (in.size() < 4) return false;
  uint32_t whole;
  std::memcpy(&whole, in.data(), 4);
  if (whole < 16 || whole - 16 > limit) return false;
  const size_t expected = whole - 16; // the header is counted in the whole
  size_t pos = 4, total = 0;
  while (pos < in.size()) {
    if (in.size() - pos < 6) return false;
    const size_t inflated = u16At(in.data() + pos), stored = u16At(in.data() + pos + 2);
    if (stored < 2 || stored > in.size() - pos - 4) return false;
    if (in[pos + 4] != 'C' || in[pos + 5] != 'K') return false;
    total += inflated;
    if (total > expected) return false;
    blocks.push_back({inflated, in.substr(pos + 6, stored - 2)});
    pos += 4 + stored;
  }
  return total == expected;
}

struct InflateStream {
  z_stream z{};
  bool ready = false;
  InflateStream() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
};

// One block into out[at, at + inflated), with the window before it as dictionary.
bool inflateBlock(InflateStream& s, const Block& b, std::string& out, size_t at, std::string_view dictionary) {
  if (inflateReset(&s.z) != Z_OK) return false;
  if (!dictionary.empty() &&
      inflateSetDictionary(&s.z, reinterpret_cast<const Bytef*>(dictionary.data()), uInt(dictionary.size())) != Z_OK)
    return false;
  // One spare byte of room shows a block that would inflate to more than stated.
  char spare;
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data.data()));
  s.z.avail_in = uInt(b.data.size());
  s.z.next_out = b.inflated ? reinterpret_cast<Bytef*>(&out[at]) : reinterpret_cast<Bytef*>(&spare);
  s.z.avail_out = uInt(b.inflated ? b.inflated : 1);
  int rc = inflate(&s.z, Z_FINISH);
  if (rc != Z_STREAM_END && s.z.avail_out == 0 && b.inflated) {
    s.z.next_out = reinterpret_cast<Bytef*>(&spare);
    s.z.avail_out = 1;
    rc = inflate(&s.z, Z_FINISH);
  }
  return rc == Z_STREAM_END && s.z.total_out == b.inflated && s.z.avail_in == 0;
}

} // namespace

bool inflateXFileBody(std::string_view compressed, std::string& out, size_t limit) {
  out.clear();
  std::vector<Block> blocks;
  if (!splitBlocks(compressed, limit, blocks)) return false;
  size_t whole = 0;
  for (const Block& b : blocks) whole += b.inflated;
  InflateStream stream;
  if (!stream.ready) return false;
  std::string body;
  try {
    body.resize(whole);
  } catch (const std::bad_alloc&) {
    return false; // too large to hold here: the file cannot be read
  }
  size_t at = 0, previous = 0;
  for (const Block& b : blocks) {
    const size_t back = std::min(at - previous, kWindow);
    if (!inflateBlock(stream, b, body, at, std::string_view(body).substr(at - back, back))) return false;
    previous = at;
    at += b.inflated;
  }
  out = std::move(body);
  return true;
}
