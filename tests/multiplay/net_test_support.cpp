// The multiplayer tests' own discovery port and session helpers.
#include "tests/multiplay/net_test_support.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "platform/session_discovery.h"
#include "platform/session_wire.h"

namespace net_test {

namespace {

// A UDP socket that keeps a free port taken for the process's lifetime; the
// session hosts share it (every user of the port sets SO_REUSEADDR).
uint16_t reservePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays zero, so bind picks a free one and getsockname writes it back into a. This runs
  // during static initialization, before a test could report a failure, hence the abort.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    std::abort();
  return ntohs(a.sin_port);
}

// A static initializer in another file that called settings() before this ran would see port 0.
// The final 1 of setenv replaces a value already in the environment.
const uint16_t port = [] {
  const uint16_t p = reservePort();
  setenv("TORVA_NET_PORT", std::to_string(p).c_str(), 1);
  setenv("TORVA_NET_BROADCAST", "127.255.255.255", 1);
  return p;
}();

// Reads four bytes, lowest first: 01 02 00 00 gives 0x0201. If fewer than four are left it gives
// 0, which a caller cannot tell from a stored zero.
uint32_t u32(const std::vector<uint8_t>& d, size_t at) {
  if (d.size() < at + 4) return 0;
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

} // namespace

platform::SessionSettings settings() {
  platform::SessionSettings s;
  s.discoveryPort = port;
  s.broadcastAddresses = {"127.255.255.255"};
  s.enumerateMs = 200;
  s.connectMs = 2000;
  s.helloMs = 1000;
  return s;
}

// These accessors fit system messages only: code in bytes 0 to 3, player id in 4 to 7, name from 8
// to the end. Check from == 0 before relying on them.
uint32_t Received::code() const { return u32(data, 0); }
uint32_t Received::player() const { return u32(data, 4); }
std::string Received::name() const {
  return data.size() > 8 ? std::string(data.begin() + 8, data.end()) : std::string();
}

std::optional<Received> receiveWithin(platform::NetSession& s, int ms) {
  std::optional<Received> got;
  std::vector<uint8_t> buffer(64 << 10);
  eventually(
      [&] {
        Received r;
        // Passes the capacity in and gets the message length back. For bufferTooSmall it is the
        // length needed, and the message stays queued for the second call.
        size_t size = buffer.size();
        platform::ReceiveResult result = s.receive(r.from, r.to, buffer.data(), size);
        if (result == platform::ReceiveResult::bufferTooSmall) {
          buffer.resize(size);
          result = s.receive(r.from, r.to, buffer.data(), size);
        }
        if (result != platform::ReceiveResult::message) return false;
        r.data.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(size));
        got = std::move(r);
        return true;
      },
      ms);
  return got;
}

// Drops whatever it reads before the wanted notice, player messages included, so the order of
// calls matters. from is compared because a player's message may begin with the same four bytes.
std::optional<Received> systemMessage(platform::NetSession& s, uint32_t code, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    std::optional<Received> r = receiveWithin(s, 50);
    if (r && r->from == 0 && r->code() == code) return r;
  }
  return std::nullopt;
}

// Takes the first listed session of that name after a single waiting enumeration.
bool joinByName(platform::NetSession& s, const std::string& name) {
  std::vector<platform::SessionInfo> found;
  if (!s.initializeConnection("") || !s.enumerateSessions(found, true)) return false;
  for (const platform::SessionInfo& info : found)
    if (info.name == name) return s.join(info.instance);
  return false;
}

// Greets by hand and then sends nothing more. The socket is returned open, for the caller to
// close; -1 means not admitted.
int admitSilentPeer(const std::string& sessionName) {
  using namespace platform::session;
  SessionFinder finder(settings());
  if (!finder.setTarget("") || !finder.enumerate(true)) return -1;
  for (const FoundSession& f : finder.found()) {
    if (f.name != sessionName) continue;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&f.host), sizeof f.host) != 0) break;
    const std::vector<uint8_t> hello = Writer(Frame::hello)
                                           .u32(kStreamMagic)
                                           .u16(kProtocolVersion)
                                           .bytes(f.instance.data(), f.instance.size())
                                           .u16(1)
                                           .finish();
    send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    // Admitted once the welcome frame starts to arrive.
    pollfd p{fd, POLLIN, 0};
    // Four length bytes, then the frame kind; the rest of the welcome stays unread in the socket.
    uint8_t head[5];
    if (poll(&p, 1, 3000) == 1 && recv(fd, head, sizeof head, MSG_WAITALL) == 5 &&
        head[4] == uint8_t(Frame::welcome))
      return fd;
    close(fd);
    break;
  }
  return -1;
}

// from and to come first, four bytes each with the lowest first, then the type and the text
// without a terminator.
std::vector<uint8_t> playerMessage(uint32_t from, uint32_t to, uint8_t type, const std::string& text) {
  std::vector<uint8_t> m;
  for (uint32_t v : {from, to})
    for (int i = 0; i < 4; ++i) m.push_back(uint8_t(v >> (8 * i)));
  m.push_back(type);
  m.insert(m.end(), text.begin(), text.end());
  return m;
}

} // namespace net_test
