// Little-endian frames and datagrams of the LAN session layer.
#include "platform/session_wire.h"

#include <algorithm>
#include <cstring>

namespace platform::session {

// Packs integers, raw bytes and names low byte first into a growing buffer, and reads them back
// through a cursor that stops for good at the first short read. A framed writer reserves four
// bytes up front and fills in the length only in finish(), while a datagram writer has no such
// prefix. nextFrame() cuts a received stream into these frames. The query and answer functions use
// the same writer and reader for discovery, where a datagram must match to its last byte.
Writer::Writer(Frame kind) : framed_(true) {
  out_.resize(4);
  out_.push_back(static_cast<uint8_t>(kind));
}

Writer::Writer() : framed_(false) {}

Writer& Writer::u8(uint8_t v) {
  out_.push_back(v);
  return *this;
}

Writer& Writer::u16(uint16_t v) {
  out_.push_back(uint8_t(v));
  out_.push_back(uint8_t(v >> 8));
  return *this;
}

Writer& Writer::u32(uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out_.push_back(uint8_t(v >> shift));
  return *this;
}

Writer& Writer::bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + size);
  return *this;
}

Writer& Writer::name(std::string_view s) {
  s = s.substr(0, kMaxNameBytes);
  u16(uint16_t(s.size()));
  return bytes(s.data(), s.size());
}

std::vector<uint8_t> Writer::finish() {
  if (framed_) {
    // The length counts the kind but not its own four bytes: a kind and one u32 make 9 bytes here,
    // so 5 is stored.
    const uint32_t length = uint32_t(out_.size() - 4);
    for (int i = 0; i < 4; ++i) out_[size_t(i)] = uint8_t(length >> (8 * i));
  }
  // The buffer is moved out, so finish() must be the last call on a writer.
  return std::move(out_);
}

bool Reader::take(size_t n) {
  // Failure is sticky: after one short read even a smaller one that would have fitted fails, so
  // later fields cannot be read out of step.
  if (!ok_ || left_ < n) {
    ok_ = false;
    left_ = 0;
    return false;
  }
  return true;
}

uint8_t Reader::u8() {
  if (!take(1)) return 0;
  --left_;
  return *p_++;
}

uint16_t Reader::u16() {
  if (!take(2)) return 0;
  uint16_t v = uint16_t(p_[0] | p_[1] << 8);
  p_ += 2, left_ -= 2;
  return v;
}

uint32_t Reader::u32() {
  if (!take(4)) return 0;
  uint32_t v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
  p_ += 4, left_ -= 4;
  return v;
}

void Reader::bytes(void* out, size_t n) {
  if (!take(n)) {
    std::memset(out, 0, n);
    return;
  }
  std::memcpy(out, p_, n);
  p_ += n, left_ -= n;
}

std::string Reader::name() {
  const size_t n = u16();
  if (n > kMaxNameBytes || !take(n)) {
    ok_ = false;
    return {};
  }
  std::string s(reinterpret_cast<const char*>(p_), n);
  p_ += n, left_ -= n;
  return s;
}

const uint8_t* Reader::rest(size_t& size) {
  size = ok_ ? left_ : 0;
  const uint8_t* p = p_;
  p_ += size, left_ = 0;
  return p;
}

Split nextFrame(const std::vector<uint8_t>& stream, size_t& offset, FrameView& frame) {
  if (stream.size() - offset < 4) return Split::incomplete;
  const uint8_t* p = stream.data() + offset;
  const uint32_t length = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  // Checked before waiting for the body, so an oversized length is refused once its four bytes are
  // in.
  if (length == 0 || length > kMaxFrameBytes) return Split::invalid;
  if (stream.size() - offset - 4 < length) return Split::incomplete;
  frame.kind = static_cast<Frame>(p[4]);
  // The body points into stream, so it is valid only until that vector is changed or reallocated.
  frame.body = p + 5;
  frame.size = length - 1;
  offset += 4 + length;
  return Split::frame;
}

std::vector<uint8_t> encodeQuery() { return Writer().u32(kQueryMagic).u16(kProtocolVersion).finish(); }

bool isQuery(const uint8_t* data, size_t size) {
  Reader r(data, size);
  const uint32_t magic = r.u32();
  const uint16_t version = r.u16();
  return r.atEnd() && magic == kQueryMagic && version == kProtocolVersion;
}

std::vector<uint8_t> encodeAnswer(const SessionAnswer& a) {
  return Writer()
      .u32(kAnswerMagic)
      .u16(kProtocolVersion)
      .bytes(a.instance, sizeof a.instance)
      .u16(a.port)
      .name(std::string_view(a.name).substr(0, kMaxGameNameBytes))
      .finish();
}

bool decodeAnswer(const uint8_t* data, size_t size, SessionAnswer& a) {
  Reader r(data, size);
  const uint32_t magic = r.u32();
  const uint16_t version = r.u16();
  r.bytes(a.instance, sizeof a.instance);
  a.port = r.u16();
  a.name = r.name();
  // atEnd() covers both a short datagram and trailing bytes. The fields of a are already
  // overwritten when this returns false.
  return r.atEnd() && a.name.size() <= kMaxGameNameBytes && magic == kAnswerMagic && version == kProtocolVersion && a.port != 0;
}

} // namespace platform::session
