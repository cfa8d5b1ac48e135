// Byte layouts of the LAN session layer: little-endian packing, bounded reading
// that never trusts a length, the frames peers exchange over TCP and the
// discovery datagrams. Every limit a peer could otherwise stretch is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session_net.h"

namespace platform::session {

inline constexpr uint16_t kProtocolVersion = 2;
inline constexpr size_t kMaxMessageBytes = kMaxSessionMessageBytes; // one player message
inline constexpr size_t kMaxNameBytes = kMaxPlayerNameBytes;        // a name field: 16-bit length
inline constexpr size_t kMaxPlayers = 1024;                         // in one session
inline constexpr size_t kMaxPeers = 64;                             // programs in one session
inline constexpr size_t kMaxDatagramBytes = 2048;
// Kind and body of one TCP frame: the largest message, or a welcome listing
// every player with the longest name.
inline constexpr size_t kMaxFrameBytes = kMaxMessageBytes + (16u << 20);
static_assert(kMaxPeers * 10 + kMaxPlayers * (10 + kMaxNameBytes) + 32 < kMaxFrameBytes);
static_assert(kMaxGameNameBytes * 2 <= kMaxDatagramBytes);

// What a TCP frame carries; the first byte after its 32-bit length.
enum class Frame : uint8_t {
  hello = 1,      // joiner -> host: magic, version, session instance, listening port
  welcome,        // host -> joiner: its id, the host's id, the last id given, peers, players
  rejoin,         // after the host left: magic, version, instance, id, port, own players
  refuse,         // host -> joiner: not this session, or full
  peerAdded,      // id, address, port
  peerRemoved,    // id
  createPlayer,   // request number, name
  playerAdded,    // id, owner, request number, name
  destroyPlayer,  // id
  playerRemoved,  // id
  message,        // from, to, flags, payload
  ping,           // nothing: keeps an idle link alive
  createRefused,  // request number
};

// A frame under construction: length, kind, then the fields in order.
class Writer {
public:
  explicit Writer(Frame kind);
  Writer(); // a datagram: no length, no kind

  Writer& u8(uint8_t v);
  Writer& u16(uint16_t v);
  Writer& u32(uint32_t v);
  Writer& bytes(const void* data, size_t size);
  // A 16-bit length and the bytes, cut to kMaxNameBytes.
  Writer& name(std::string_view s);
  std::vector<uint8_t> finish();

private:
  std::vector<uint8_t> out_;
  bool framed_;
};

// Reads fields from a block; a read past the end yields 0 or empty and marks the
// reader failed, so a caller checks ok() once after all its reads.
class Reader {
public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  // Fills out with exactly n bytes.
  void bytes(void* out, size_t n);
  std::string name();
  // What is left, as a view; the reader is then at its end.
  const uint8_t* rest(size_t& size);

  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && left_ == 0; }

private:
  bool take(size_t n);
  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

// The next whole frame of a received stream from offset on.
enum class Split { frame, incomplete, invalid };
struct FrameView {
  Frame kind{};
  const uint8_t* body = nullptr;
  size_t size = 0;
};
// On a frame, offset moves past it. A length of 0 or above kMaxFrameBytes is
// invalid: the stream cannot be trusted any further.
Split nextFrame(const std::vector<uint8_t>& stream, size_t& offset, FrameView& frame);

// Discovery datagrams: a query, and a host's answer (instance, TCP port, name).
inline constexpr uint32_t kQueryMagic = 0x51535654;  // "TVSQ"
inline constexpr uint32_t kAnswerMagic = 0x41535654; // "TVSA"
inline constexpr uint32_t kStreamMagic = 0x4E535654; // "TVSN", opens hello and rejoin

struct SessionAnswer {
  uint8_t instance[16] = {};
  uint16_t port = 0;
  std::string name;
};
std::vector<uint8_t> encodeQuery();
bool isQuery(const uint8_t* data, size_t size);
std::vector<uint8_t> encodeAnswer(const SessionAnswer& a);
bool decodeAnswer(const uint8_t* data, size_t size, SessionAnswer& a);

} // namespace platform::session
