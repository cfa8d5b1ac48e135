// IPv4 sockets on POSIX: socket, bind, listen, accept, connect, poll, recv,
// recvfrom, send, sendto, FIONREAD, the socket names, SO_LINGER, getaddrinfo.
#include "platform/net/net_sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform::net {

namespace {

sockaddr_in toAddress(Endpoint e) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(e.port));
  a.sin_addr.s_addr = htonl(e.ip);
  return a;
}

Endpoint fromAddress(const sockaddr_in& a) { return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

// Repeats a call that a signal interrupted.
template <typename F> auto retrying(F call) {
  // The call must report failure as a negative value with errno set. Any failure other than an
  // interruption goes back to the caller.
  for (;;) {
    auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Binds on all local addresses. Port 0 lets the system choose a free one, which localName then
// tells.
bool bindTo(int fd, int port) {
  sockaddr_in a = toAddress({INADDR_ANY, port});
  return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// The local or peer name (getsockname or getpeername) of a socket.
bool socketName(int fd, int (*get)(int, sockaddr*, socklen_t*), Endpoint& name) {
  // The name is written only on success.
  sockaddr_in a;
  socklen_t n = sizeof a;
  if (get(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return false;
  name = fromAddress(a);
  return true;
}

} // namespace

// POSIX sockets need no start or end for the process, so both calls have nothing to do.
bool startup() { return true; }
void cleanup() {}

// Close-on-exec keeps the descriptor from programs this process starts.
Socket Socket::stream() { return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }
Socket Socket::datagram() { return Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

// Closes the socket held so far and leaves the other at -1, so one object alone closes the
// descriptor. Without the self test, moving a socket onto itself would close it.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool Socket::bindAny(int port) { return bindTo(fd_, port); }

// Without address reuse a restarted server could not bind its port until the
// old connections' wait after closing has passed.
bool Socket::bindListener(int port) {
  int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return bindTo(fd_, port);
}

bool Socket::listen(int backlog) { return ::listen(fd_, backlog) == 0; }

// The peer's address is not taken here; peerName gives it.
Socket Socket::accept() {
  return Socket(retrying([&] { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }));
}

bool Socket::connect(Endpoint to) {
  if (to.ip == INADDR_ANY) return false; // not a destination
  sockaddr_in a = toAddress(to);
  // Not wrapped in retrying: after an interruption a second connect would fail because the first
  // is still under way.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  if (errno != EINTR) return false;
  // Interrupted, the connection goes on being made: wait for its outcome.
  pollfd p{fd_, POLLOUT, 0};
  if (retrying([&] { return ::poll(&p, 1, -1); }) <= 0) return false;
  // The socket also turns writable when the attempt fails, so only its stored error tells the
  // outcome; 0 means connected.
  int error = 0;
  socklen_t n = sizeof error;
  return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &n) == 0 && error == 0;
}

// Zero or less only looks and returns at once, where poll itself would take a negative time as no
// limit. A closed or broken connection counts as readable too, and the next receive reports it.
Readiness Socket::waitReadable(int milliseconds) {
  pollfd p{fd_, POLLIN, 0};
  const int r = retrying([&] { return ::poll(&p, 1, milliseconds > 0 ? milliseconds : 0); });
  if (r < 0 || (p.revents & POLLNVAL)) return Readiness::Failed;
  return r == 0 ? Readiness::TimedOut : Readiness::Readable;
}

int Socket::pendingBytes() {
  int n = 0;
  return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
}

// May return fewer bytes than asked for. On a stream, 0 for a nonzero count means the peer has
// finished sending.
int Socket::receive(void* buffer, int count) {
  return static_cast<int>(retrying([&] { return ::recv(fd_, buffer, size_t(count), 0); }));
}

// Does not wait: with no datagram pending it returns -1 at once and leaves the sender's endpoint
// untouched.
int Socket::receiveFrom(void* buffer, int count, Endpoint& from) {
  sockaddr_in a;
  socklen_t n = sizeof a;
  const ssize_t r = retrying([&] {
    return ::recvfrom(fd_, buffer, size_t(count), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &n);
  });
  if (r < 0) return -1;
  from = fromAddress(a);
  return static_cast<int>(r);
}

// Sending on a connection the peer has closed gives -1 instead of raising SIGPIPE, which by
// default ends the process.
int Socket::send(const void* buffer, int count) {
  return static_cast<int>(retrying([&] { return ::send(fd_, buffer, size_t(count), MSG_NOSIGNAL); }));
}

int Socket::sendTo(const void* buffer, int count, Endpoint to) {
  if (to.ip == INADDR_ANY) return -1; // not a destination
  sockaddr_in a = toAddress(to);
  return static_cast<int>(retrying([&] {
    return ::sendto(fd_, buffer, size_t(count), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }));
}

bool Socket::localName(Endpoint& name) { return socketName(fd_, ::getsockname, name); }
bool Socket::peerName(Endpoint& name) { return socketName(fd_, ::getpeername, name); }

// Lingering for zero seconds makes close drop unsent data and reset the connection at once.
void Socket::setNoLinger() {
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// The -1 makes a second close do nothing.
void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool parseDottedIP(const std::string& text, uint32_t& ip) {
  in_addr a;
  if (!::inet_aton(text.c_str(), &a)) return false;
  ip = ntohl(a.s_addr);
  return true;
}

std::vector<uint32_t> resolveHost(const std::string& name) {
  std::string host = name;
  // An empty name asks for this machine's own addresses, through its host name.
  if (host.empty()) {
    // The zeroed array and the byte held back keep the name terminated even if it is cut short.
    char own[HOST_NAME_MAX + 1] = {};
    if (::gethostname(own, sizeof own - 1) != 0) return {};
    host = own;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // IPv4 answers only, which makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM; // one answer per address
  addrinfo* answer = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0) return {};
  std::vector<uint32_t> ips;
  for (const addrinfo* a = answer; a; a = a->ai_next)
    ips.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
  ::freeaddrinfo(answer);
  return ips;
}

} // namespace platform::net
