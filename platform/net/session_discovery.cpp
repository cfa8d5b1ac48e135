// Session discovery over UDP: queries, answers and the list of sessions heard.
#include "platform/net/session_discovery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/system/clock.h"

namespace platform::session {

namespace {

// An asynchronous enumeration forgets sessions not heard for this long.
constexpr uint32_t kForgetMs = 2500;
// The first asynchronous enumeration waits this long for answers.
constexpr int kFirstWaitMs = 100;

// Takes address and port in host byte order and stores both in network order, so callers must not
// convert beforehand.
sockaddr_in ipv4(uint32_t hostOrderAddress, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(hostOrderAddress);
  a.sin_port = htons(port);
  return a;
}

// Takes the first IPv4 address the resolver gives. No service name is passed, so the port comes
// back as 0 and the caller has to set it; out is untouched on failure.
bool resolve(const std::string& name, sockaddr_in& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  std::memcpy(&out, list->ai_addr, sizeof out);
  freeaddrinfo(list);
  return true;
}

// Calls take(data, size, sender) for every datagram waiting on the socket.
template <typename F> void eachDatagram(int fd, F take) {
  uint8_t buffer[kMaxDatagramBytes];
  for (;;) {
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    // The socket must be non-blocking: an empty queue then gives -1 and ends the loop. An empty
    // datagram gives 0 and is still passed on.
    if (n < 0) return;
    if (fromSize == sizeof from) take(buffer, size_t(n), from);
  }
}

} // namespace

int openSocket(int type) { return socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

std::string addressText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

SessionFinder::~SessionFinder() {
  if (fd_ >= 0) ::close(fd_);
}

bool SessionFinder::setTarget(const std::string& address) {
  // The old targets go first, so a failed call leaves no target and enumerate() refuses until a
  // later call succeeds.
  targets_.clear();
  targetSet_ = false;
  const uint16_t port = settings_.discoveryPort;
  if (address.empty()) {
    for (const std::string& b : settings_.broadcastAddresses) {
      in_addr a{};
      // Entries that are not dotted addresses are skipped. inet_pton gives network order, hence
      // the ntohl before ipv4() converts again.
      if (inet_pton(AF_INET, b.c_str(), &a) == 1) targets_.push_back(ipv4(ntohl(a.s_addr), port));
    }
  } else {
    sockaddr_in a{};
    if (!resolve(address, a)) return false;
    a.sin_port = htons(port);
    targets_.push_back(a);
    if ((ntohl(a.sin_addr.s_addr) >> 24) == 127) targets_.push_back(ipv4(0x7FFFFFFF, port));
  }
  if (targets_.empty() || !openSocket()) return false;
  targetSet_ = true;
  return true;
}

bool SessionFinder::openSocket() {
  // The socket is kept when the target changes, since its port is where answers arrive.
  if (fd_ >= 0) return true;
  fd_ = session::openSocket(SOCK_DGRAM);
  if (fd_ < 0) return false;
  int on = 1;
  // Without this option the system refuses to send to a broadcast address.
  setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in any = ipv4(INADDR_ANY, 0);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

// The pointer leads into found_, so it holds only until the next enumeration changes the list.
const FoundSession* SessionFinder::find(const SessionInstance& instance) const {
  for (const FoundSession& f : found_)
    if (f.instance == instance) return &f;
  return nullptr;
}

void SessionFinder::takeAnswers() {
  eachDatagram(fd_, [this](const uint8_t* data, size_t size, const sockaddr_in& from) {
    SessionAnswer answer;
    if (!decodeAnswer(data, size, answer)) return;
    SessionInstance instance;
    std::copy(std::begin(answer.instance), std::end(answer.instance), instance.begin());
    auto known = std::find_if(found_.begin(), found_.end(),
                              [&](const FoundSession& f) { return f.instance == instance; });
    if (known == found_.end()) {
      // A full list turns away new sessions, while those already in it are still refreshed.
      if (found_.size() >= kMaxPeers * 4) return;
      known = found_.insert(found_.end(), FoundSession{instance, {}, {}, 0});
    }
    known->name = std::move(answer.name);
    known->host = from;
    // The sender's port is that of the discovery socket; the TCP port to join on comes from the
    // answer itself.
    known->host.sin_port = htons(answer.port);
    known->lastHeard = platform::milliseconds();
  });
}

bool SessionFinder::enumerate(bool wait) {
  if (!targetSet_) return false;
  // Noted before the list is cleared or filled: an empty list makes a call without wait pause for
  // kFirstWaitMs instead of returning at once.
  const bool first = found_.empty();
  if (wait) found_.clear();
  takeAnswers(); // answers to earlier queries
  const std::vector<uint8_t> query = encodeQuery();
  bool sent = false;
  // One target that takes the whole query is enough for success.
  for (const sockaddr_in& t : targets_)
    sent |= sendto(fd_, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&t), sizeof t) ==
            ssize_t(query.size());
  if (!sent) return false;

  const int listenMs = wait ? settings_.enumerateMs : first ? kFirstWaitMs : 0;
  const uint32_t end = platform::milliseconds() + uint32_t(std::max(listenMs, 0));
  for (;;) {
    // The signed difference stays right when the clock wraps: with end at 5 and the clock at
    // 0xFFFFFFFB, 10 ms are left. With nothing to wait for, answers to this query are picked up by
    // the next call.
    const int left = int(end - platform::milliseconds());
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, left) > 0) takeAnswers();
  }
  if (!wait) {
    const uint32_t now = platform::milliseconds();
    std::erase_if(found_, [&](const FoundSession& f) { return now - f.lastHeard > kForgetMs; });
  }
  return true;
}

int openDiscoveryResponder(uint16_t port) {
  const int fd = openSocket(SOCK_DGRAM);
  if (fd < 0) return -1;
  int on = 1;
  // Lets several hosts on one machine bind the same discovery port.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in any = ipv4(INADDR_ANY, port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void answerQueries(int fd, const SessionAnswer& answer) {
  const std::vector<uint8_t> reply = encodeAnswer(answer);
  eachDatagram(fd, [&](const uint8_t* data, size_t size, const sockaddr_in& from) {
    if (isQuery(data, size))
      sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  });
}

} // namespace platform::session
