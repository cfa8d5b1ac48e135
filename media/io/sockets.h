// TCP and UDP as byte streams: a UDP stream collects the next datagram with the
// stream writes and exposes the last one received to the stream reads; a TCP
// stream is one connection; a TCP server accepts them. Every wait is bounded by
// the module-wide time-outs below.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "media/io/stream.h"
#include "platform/net/net_sockets.h"

// Milliseconds; 0 means one poll without waiting.
struct SocketTimeouts {
  int udpReceive = 0;
  int tcpRead = 10000;
  int tcpAccept = 0;
};
extern SocketTimeouts socketTimeouts;

class UDPStream : public Stream {
public:
  // A datagram socket bound to any local address and the port (0: any free
  // port); null when it cannot be made or bound.
  static std::unique_ptr<UDPStream> open(int port);
  ~UDPStream() override;

  int read(void* buffer, int count) override;  // from the last datagram
  int write(const void* buffer, int count) override; // onto the next one
  int avail() override;
  int eof() override; // -1 failed; 1 when the last datagram is read out (or none came)

  // Waits up to the UDP time-out for one datagram, which replaces the last;
  // the sender's IP, or 0 when none came or the stream failed.
  uint32_t receive();
  // Sends what was written as one datagram to the IP and port (0: this
  // stream's own port); its length, -1 when it could not all go (the stream
  // then fails), 0 on a failed stream.
  int send(uint32_t ip, int port);

  platform::net::Endpoint own() const { return own_; }
  platform::net::Endpoint source() const { return source_; }

private:
  explicit UDPStream(platform::net::Socket socket);

  platform::net::Socket socket_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  platform::net::Endpoint own_;         // as the system reports the bound socket
  platform::net::Endpoint source_;      // sender of the last datagram
  platform::net::Endpoint destination_; // of the last send
  size_t readPos_ = 0;
  int error_ = 0; // 0 working, -1 failed for good
};

class TCPServer;

class TCPStream : public Stream {
public:
  // Over a connected socket; an accepted one joins its server's set.
  TCPStream(platform::net::Socket socket, TCPServer* server);
  // A connection to the server address and port, from the local port when not
  // 0 (a blocking connect); null on any failure.
  static std::unique_ptr<TCPStream> connect(platform::net::Endpoint server, int localPort);
  ~TCPStream() override; // leaves its server's set

  // Waits up to the TCP read time-out for all count bytes; a wait that runs out
  // fails the stream for good.
  int read(void* buffer, int count) override;
  int write(const void* buffer, int count) override;
  int avail() override;
  int eof() override; // 1 closed by the peer, -1 failed, else 0

  uint32_t peerIP() const { return peer_.ip; }
  int peerPort() const { return peer_.port; }

private:
  friend class TCPServer;
  platform::net::Socket socket_;
  TCPServer* server_; // that accepted it, or null
  int error_ = 0;     // 0 working, 1 closed by the peer, -1 failed
  platform::net::Endpoint peer_; // 0 and 0 when the system cannot tell
};

class TCPServer {
public:
  // A stream socket bound to any local address and the port, listening with a
  // backlog of 5; null when it cannot be made.
  static std::unique_ptr<TCPServer> open(int port);
  ~TCPServer();
  TCPServer(const TCPServer&) = delete;
  TCPServer& operator=(const TCPServer&) = delete;

  // A connection that arrives within the accept time-out, or null; a failed
  // wait or accept fails the server for good.
  std::unique_ptr<TCPStream> accept();

  // The streams it accepted that are still open.
  const std::set<TCPStream*>& accepted() const { return accepted_; }

private:
  friend class TCPStream;
  explicit TCPServer(platform::net::Socket socket) : socket_(std::move(socket)) {}

  int error_ = 0; // 0 working, -1 failed for good
  platform::net::Socket socket_;
  std::set<TCPStream*> accepted_;
};
