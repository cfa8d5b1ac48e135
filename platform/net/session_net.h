// Multiplayer sessions on a LAN over POSIX sockets. A program hosts a named
// session or finds the sessions of its network (UDP queries to the broadcast
// addresses on the discovery port) and joins one over TCP. The host relays:
// every peer keeps one connection to it, and it hands each message on to the
// peer that owns the receiving player. Players have 32-bit ids given by the
// host (0 addresses all players). When the host leaves, the peer with the
// lowest remaining id becomes host and the others reconnect to it.
//
// Received messages wait in a queue until the program takes them; changes to
// the session arrive there as system messages (sender 0) holding a
// SystemMessage code, a player id and the player's name. Nothing that arrives
// is dropped: memory is bounded by back-pressure. A link whose messages have no
// room where they go (the program's queue, or the send queue of the link they
// are relayed on) is not read until there is, so TCP holds the sender back, and
// a guaranteed send waits while its link's queue is full. Every received frame
// and datagram is checked for size and ids before it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The largest message send() takes: a 64 MiB text and room for a header.
inline constexpr size_t kMaxSessionMessageBytes = (64u << 20) + 64;
// Player names are carried whole up to this length, and cut to it beyond.
inline constexpr size_t kMaxPlayerNameBytes = 65535;
// Session names are cut to this length (discovery carries them in a datagram).
inline constexpr size_t kMaxGameNameBytes = 1024;

struct SessionSettings {
  uint16_t discoveryPort = 45170;
  // Where a query for sessions goes when no address is given.
  std::vector<std::string> broadcastAddresses{"255.255.255.255", "127.255.255.255"};
  int enumerateMs = 500;   // how long a waiting enumeration listens for answers
  int connectMs = 5000;    // connecting, joining and every request to the host
  int keepAliveMs = 1000;  // idle time after which a link is pinged
  int timeoutMs = 15000;   // silence after which a peer is taken as gone, and
                           // the longest a guaranteed send or a close waits
  int helloMs = 3000;      // for a new link's first frame
  size_t inboxMessages = 65536;       // received messages held for the program ...
  size_t inboxBytes = 16u << 20;      // ... and their bytes, before links are held
  size_t linkQueueBytes = 8u << 20;   // unsent bytes of one link before senders wait

  // The defaults, with TORVA_NET_PORT (the discovery port) and TORVA_NET_BROADCAST
  // (comma-separated IPv4 addresses) taken from the environment when set.
  static SessionSettings fromEnvironment();
};

// The ways of reaching other players this machine offers.
struct SessionConnection {
  std::string name;
};
std::vector<SessionConnection> listSessionConnections();

using SessionInstance = std::array<uint8_t, 16>;

struct SessionInfo {
  SessionInstance instance{};
  std::string name;
};

// Layout of a system message's data: code, player id (both little-endian
// 32-bit), then the player's name for playerCreated.
enum SystemMessage : uint32_t {
  kPlayerCreated = 3,
  kPlayerDestroyed = 5,
  kSessionLost = 0x31,
  kBecameHost = 0x101,
};

enum class ReceiveResult { message, empty, bufferTooSmall, noSession };

class NetSession {
public:
  explicit NetSession(SessionSettings settings = SessionSettings::fromEnvironment());
  ~NetSession();
  NetSession(const NetSession&) = delete;
  NetSession& operator=(const NetSession&) = delete;

  // Chooses where queries go: an empty address for the broadcast addresses, else
  // a host name or IPv4 address (a loopback address reaches every session on
  // this machine). False when the address cannot be resolved or no socket made.
  bool initializeConnection(const std::string& address);

  // The sessions that answered, in the order they were first heard. Waiting:
  // queries and listens for enumerateMs. Not waiting: queries and returns the
  // sessions heard recently, so repeated calls follow the network.
  bool enumerateSessions(std::vector<SessionInfo>& sessions, bool wait);

  bool host(const std::string& name);
  // Joins a session of the last enumeration.
  bool join(const SessionInstance& instance);
  // Leaves the session; nothing when none is open. What is queued still goes
  // out first: the call waits until the peers have it, or until one has taken
  // nothing for timeoutMs.
  void close();
  bool isOpen() const;
  bool isHost() const;

  // Every player of the session, in id order.
  bool enumeratePlayers(const std::function<void(uint32_t id, const std::string& name)>& each);
  bool createPlayer(const std::string& name, uint32_t& id);
  // Only players of this program can be destroyed.
  bool destroyPlayer(uint32_t id);
  // From one of this program's players to a player or to all (0). A plain
  // message may be dropped when the link is congested; a guaranteed one is
  // not: while a link it leaves by is full, the call waits (at most timeoutMs,
  // then false: the message was not sent).
  bool send(uint32_t from, uint32_t to, bool guaranteed, const void* data, size_t size);
  // The oldest queued message. With a buffer too small, size becomes the size
  // needed and the message stays queued.
  ReceiveResult receive(uint32_t& from, uint32_t& to, void* buffer, size_t& size);

  // What waits in the queue of received messages.
  struct InboxUse {
    size_t messages = 0, bytes = 0;
  };
  InboxUse inboxUse() const;

  // The session's own id for this program (0 when none is open).
  uint32_t selfId() const;

private:
  // The fuzzing harness feeds received bytes to the frame handling directly.
  friend struct NetSessionFrameDriver;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
