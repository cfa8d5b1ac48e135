// UDP streams, TCP streams and TCP servers over the platform's sockets.
#include "media/io/sockets.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/platform_runtime.h"
#include "platform/system/clock.h"

using platform::net::Endpoint;
using platform::net::Readiness;
using platform::net::Socket;

SocketTimeouts socketTimeouts;

namespace {

// The time left of a wait that began now; a time-out of 0 sets no deadline, so
// every wait is one poll.
class Deadline {
public:
  // The end time may wrap past 32 bits, which remaining() allows for.
  explicit Deadline(int milliseconds)
      : active_(milliseconds != 0), end_(platform::milliseconds() + uint32_t(milliseconds)) {}
  int remaining() const {
    if (!active_) return 0;
    // The unsigned difference read as signed stays right when the millisecond clock wraps: with
    // the clock at 0xFFFFFFF0 a wait of 100 ends at 84, and 84 minus 0xFFFFFFF0 is 100 again. At
    // clock 96 the result is -12, which becomes 0. This holds for waits below 2^31 ms.
    const int32_t left = int32_t(end_ - platform::milliseconds());
    return left > 0 ? left : 0;
  }

private:
  bool active_;
  uint32_t end_;
};

} // namespace

// ---- UDP ----------------------------------------------------------------------------

UDPStream::UDPStream(Socket socket) : socket_(std::move(socket)) {}

std::unique_ptr<UDPStream> UDPStream::open(int port) {
  Socket s = Socket::datagram();
  if (!s.valid() || !s.bindAny(port)) return nullptr;
  std::unique_ptr<UDPStream> u(new UDPStream(std::move(s)));
  // Asks the system for the bound name, so a port of 0 is replaced in own_ by the one really
  // assigned. Source and destination start as that same endpoint.
  u->socket_.localName(u->own_);
  u->source_ = u->destination_ = u->own_;
  return u;
}

UDPStream::~UDPStream() {
  // Runs while socket_ is still open, since members are destroyed after the destructor body.
  if (error_ < 0) socket_.setNoLinger();
}

int UDPStream::read(void* buffer, int count) {
  if (error_ || count <= 0) return 0;
  // Gives at most what is left of the datagram and never waits: with 10 bytes received and 8 read,
  // a request for 4 returns 2.
  const size_t n = std::min(size_t(count), in_.size() - readPos_);
  if (n) std::memcpy(buffer, in_.data() + readPos_, n);
  readPos_ += n;
  return static_cast<int>(n);
}

int UDPStream::write(const void* buffer, int count) {
  if (error_ || count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Nothing is sent here; successive writes join into one datagram until send() takes them.
  out_.insert(out_.end(), bytes, bytes + count);
  return count;
}

int UDPStream::avail() { return error_ ? 0 : static_cast<int>(in_.size() - readPos_); }

int UDPStream::eof() {
  if (error_) return error_;
  return readPos_ >= in_.size() ? 1 : 0;
}

uint32_t UDPStream::receive() {
  if (error_) return 0;
  // One deadline spans the whole loop, so a repeated wait does not start the time-out afresh.
  const Deadline deadline(socketTimeouts.udpReceive);
  for (;;) {
    switch (socket_.waitReadable(deadline.remaining())) {
    case Readiness::TimedOut: return 0;
    case Readiness::Failed: error_ = -1; return 0;
    case Readiness::Readable: break;
    }
    const int size = socket_.pendingBytes();
    if (size < 0) {
      error_ = -1;
      return 0;
    }
    // The new datagram's buffer replaces the old one, so bytes of the previous message not yet
    // read are dropped.
    in_.assign(size_t(size), 0);
    readPos_ = 0;
    Endpoint from;
    const int got = socket_.receiveFrom(in_.data(), size, from);
    if (got < 0) continue; // wait again for what time is left
    // Trims the buffer to the bytes actually received, which avail() and eof() count from.
    in_.resize(size_t(got));
    source_ = from;
    return from.ip;
  }
}

int UDPStream::send(uint32_t ip, int port) {
  if (error_) return 0;
  destination_ = {ip, port ? port : own_.port};
  const int size = static_cast<int>(out_.size());
  // A datagram goes out whole or the stream fails; out_ is emptied only after success, ready for
  // the next message.
  if (socket_.sendTo(out_.data(), size, destination_) != size) {
    error_ = -1;
    return -1;
  }
  out_.clear();
  return size;
}

// ---- TCP streams ----------------------------------------------------------------------

TCPStream::TCPStream(Socket socket, TCPServer* server) : socket_(std::move(socket)), server_(server) {
  if (!socket_.peerName(peer_)) peer_ = {};
  // The server stores a plain pointer, which the destructor has to take out again.
  if (server_) server_->accepted_.insert(this);
}

std::unique_ptr<TCPStream> TCPStream::connect(Endpoint server, int localPort) {
  Socket s = Socket::stream();
  if (!s.valid()) return nullptr;
  // A local port of 0 skips the bind and leaves the choice to the system.
  if (localPort && !s.bindAny(localPort)) return nullptr;
  if (!s.connect(server)) return nullptr;
  return std::make_unique<TCPStream>(std::move(s), nullptr);
}

TCPStream::~TCPStream() {
  // Needs the server to be alive or server_ to be null; ~TCPServer clears the pointer to keep this
  // true.
  if (server_) server_->accepted_.erase(this);
  if (error_ < 0) socket_.setNoLinger();
}

int TCPStream::read(void* buffer, int count) {
  if (error_ || count <= 0) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // The limit is for all count bytes together: with 10000 ms and 3 of 8 bytes in after 4000 ms,
  // about 6000 ms remain for the other 5. If they run out, read returns 3 and the stream has
  // failed.
  const Deadline deadline(socketTimeouts.tcpRead);
  int got = 0;
  while (got < count) {
    if (socket_.waitReadable(deadline.remaining()) != Readiness::Readable) {
      error_ = -1;
      break;
    }
    const int r = socket_.receive(bytes + got, count - got);
    if (r <= 0) {
      // Receiving 0 bytes means the peer closed in good order, kept as 1; a negative result is a
      // failure. Bytes already copied still count in the return value.
      error_ = r == 0 ? 1 : -1;
      break;
    }
    got += r;
  }
  return got;
}

int TCPStream::write(const void* buffer, int count) {
  if (error_ || count <= 0) return 0;
  // Makes a single send and returns what it took, so a caller must compare the result with count.
  const int sent = socket_.send(buffer, count);
  if (sent < 0) {
    error_ = -1;
    return 0;
  }
  return sent;
}

int TCPStream::avail() {
  // The class buffers nothing itself, so the count comes from the socket.
  const int n = socket_.pendingBytes();
  if (n < 0) {
    error_ = -1;
    return 0;
  }
  return n;
}

// Readable with nothing pending means the peer has closed.
int TCPStream::eof() {
  if (error_) return error_;
  // Polls without waiting, so an idle connection gives 0 at once.
  switch (socket_.waitReadable(0)) {
  case Readiness::TimedOut: return 0;
  case Readiness::Failed: return error_ = -1;
  case Readiness::Readable: break;
  }
  const int pending = socket_.pendingBytes();
  // Data still pending wins over a close, so a program can read the last bytes before it sees the
  // end.
  if (pending > 0) return 0;
  return error_ = pending < 0 ? -1 : 1;
}

// ---- TCP servers ----------------------------------------------------------------------

std::unique_ptr<TCPServer> TCPServer::open(int port) {
  Socket s = Socket::stream();
  if (!s.valid() || !s.bindListener(port) || !s.listen(5)) return nullptr;
  return std::unique_ptr<TCPServer>(new TCPServer(std::move(s)));
}

// Its streams are closed before it (the socket module does that); any still
// here no longer point back at it.
TCPServer::~TCPServer() {
  // Without this a surviving stream's destructor would erase itself from a set that no longer
  // exists.
  for (TCPStream* t : accepted_) t->server_ = nullptr;
  if (error_ < 0) socket_.setNoLinger();
}

std::unique_ptr<TCPStream> TCPServer::accept() {
  if (error_) return nullptr;
  switch (socket_.waitReadable(socketTimeouts.tcpAccept)) {
  // No connection in time is normal and leaves the server working, unlike the failures below.
  case Readiness::TimedOut: return nullptr;
  case Readiness::Failed: error_ = -1; return nullptr;
  case Readiness::Readable: break;
  }
  Socket s = socket_.accept();
  if (!s.valid()) {
    error_ = -1;
    return nullptr;
  }
  // Passing this enters the stream in accepted_, but the caller owns it.
  return std::make_unique<TCPStream>(std::move(s), this);
}
