// Session discovery datagrams as both ends receive them over loopback UDP: a
// host's responder answering what it takes for queries, and a finder taking
// what it takes for answers into its list of sessions. The input is a series
// of datagrams, each a 16-bit little-endian length and its bytes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/net/session_discovery.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace platform::session;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

uint16_t portOf(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

void drain(int fd) {
  uint8_t buffer[kMaxDatagramBytes];
  while (recv(fd, buffer, sizeof buffer, 0) >= 0) {}
}

// The far end that sends the input's datagrams and hears both ends' replies;
// the responder; and a finder whose queries go to the far end.
struct Loopback {
  int peer = openSocket(SOCK_DGRAM);
  int responder = openDiscoveryResponder(0);
  platform::SessionSettings settings;
  std::unique_ptr<SessionFinder> finder;
  sockaddr_in finderAddress{};

  Loopback() {
    const sockaddr_in any = loopback(0);
    if (peer < 0 || responder < 0 || bind(peer, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) std::abort();
    settings.discoveryPort = portOf(peer);
    settings.enumerateMs = 0;
    finder = std::make_unique<SessionFinder>(settings);
    if (!finder->setTarget("127.0.0.1") || !finder->enumerate(true)) std::abort();
    // The finder's first query tells the far end where the finder listens.
    socklen_t size = sizeof finderAddress;
    uint8_t buffer[kMaxDatagramBytes];
    if (recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&finderAddress), &size) < 0) std::abort();
    drain(peer);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Loopback net;
  const sockaddr_in responder = loopback(portOf(net.responder));
  for (size_t at = 0; at + 2 <= size;) {
    const size_t n = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    const uint8_t* datagram = data + at + 2;
    at += 2 + n;
    for (const sockaddr_in& to : {responder, net.finderAddress})
      sendto(net.peer, datagram, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  SessionAnswer answer;
  answer.port = 4242;
  answer.name = "fuzz";
  answerQueries(net.responder, answer);
  net.finder->enumerate(true);
  if (net.finder->found().size() > kMaxPeers * 4) std::abort();
  for (const FoundSession& f : net.finder->found())
    if (f.name.size() > kMaxNameBytes) std::abort();
  drain(net.peer);
  return 0;
}
