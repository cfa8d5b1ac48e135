// IPv4 sockets for the socket commands, on POSIX sockets: blocking sockets whose
// waits are bounded by a readiness poll, datagrams with their senders, readable
// byte counts, local and peer names, abortive closes, and host-name lookup.
//
// Addresses and ports are in host byte order throughout (127.0.0.1 is
// 0x7F000001). Where POSIX sockets differ from the ones programs were written
// for, this layer gives the behaviour programs expect: writing to a connection
// the peer closed fails instead of raising a signal, the all-zero address is
// refused as a destination instead of meaning this machine, and a listening port
// can be bound again while old connections on it are still winding down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net {

struct Endpoint {
  uint32_t ip = 0; // host byte order
  int port = 0;
};

enum class Readiness { Readable, TimedOut, Failed };

// The socket library's start and end: nothing to do on this system.
bool startup();
void cleanup();

// One owned socket, closed when it goes.
class Socket {
public:
  static Socket stream();   // TCP
  static Socket datagram(); // UDP

  Socket() = default;
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return fd_ >= 0; }

  // Binds to any local address and the port (0: any free port).
  bool bindAny(int port);
  // The same for a socket that will listen.
  bool bindListener(int port);
  bool listen(int backlog);
  // A connection waiting on a listening socket; invalid on failure.
  Socket accept();
  bool connect(Endpoint to);

  // Waits up to milliseconds (0: one poll) for data, a connection to accept, or
  // the end or failure of the connection.
  Readiness waitReadable(int milliseconds);
  // Bytes that a receive would take now (for a datagram socket, the size of the
  // next datagram); -1 on failure.
  int pendingBytes();

  // Stream receive: the bytes taken, 0 when the peer closed, -1 on failure.
  int receive(void* buffer, int count);
  // Datagram receive without waiting: the datagram's size, -1 on failure
  // (nothing there included).
  int receiveFrom(void* buffer, int count, Endpoint& from);
  // Bytes sent, -1 on failure.
  int send(const void* buffer, int count);
  int sendTo(const void* buffer, int count, Endpoint to);

  bool localName(Endpoint& name);
  bool peerName(Endpoint& name);

  // Makes the coming close abortive: unsent data is dropped and a connection is reset.
  void setNoLinger();
  void close();

private:
  explicit Socket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A dotted IPv4 address ("127.0.0.1", and the shorter forms such as "127.1").
bool parseDottedIP(const std::string& text, uint32_t& ip);
// Every IPv4 address of a host name, in the resolver's order; none when it does
// not resolve. An empty name is this machine's own name.
std::vector<uint32_t> resolveHost(const std::string& name);

} // namespace platform::net
