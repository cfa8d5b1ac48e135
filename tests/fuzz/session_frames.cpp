// The TCP frames of a multiplayer session as one end of a link receives them,
// in every state a link can be in: a new link at the host (hello, rejoin, or
// anything else), an admitted peer's link at the host, and the link to the
// host while joining, once joined, while migrating to a new host, and a link
// that waited while this program was not the host and is heard once it is.
// The bytes arrive in pieces of a size the input chooses, as TCP may split them.
//
// The session's own source is compiled in here so that the harness can set up
// the state of each case and hand bytes to the frame handling directly,
// without sockets or the I/O thread, so each run is repeatable.
#if defined(__GNUC__) && !defined(__clang__)
// The session's state types live in its file's anonymous namespace, which is
// this file's too once it is included here.
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
#include "platform/net/session_net.cpp"

#include <cerrno>
#include <cstdlib>

#include "tests/fuzz/fuzz_support.h"

// A peer lost while joined makes the lowest remaining peer the host, which
// means connecting to the address a frame named: no connection leaves this
// process. Defined here, it stands for the system's connect in this program.
extern "C" int connect(int, const sockaddr*, socklen_t) {
  errno = ECONNREFUSED;
  return -1;
}

namespace platform {

struct NetSessionFrameDriver {
  enum Case { newLink, peerLink, joining, joined, migrating, heldLink, kCases };

  static constexpr SessionInstance kInstance = {'f', 'u', 'z', 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

  static SessionSettings settings() {
    SessionSettings s;
    s.discoveryPort = 0; // a responder opened on becoming host takes any free port
    s.broadcastAddresses = {"127.255.255.255"};
    return s;
  }

  static void addPeers(NetSession::Impl& s, std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) s.peers[id] = {id, 0x7F000001u + id, uint16_t(40000 + id)};
  }

  static void addPlayers(NetSession::Impl& s, std::initializer_list<std::pair<uint32_t, uint32_t>> players) {
    for (auto [id, owner] : players) s.players[id] = {id, owner, "player" + std::to_string(id)};
  }

  // The session as each case finds it, and the link the bytes arrive on.
  static Link& setUp(NetSession::Impl& s, Case c) {
    s.info = {kInstance, "fuzz"};
    if (c == newLink || c == peerLink) {
      s.role = Role::hosting;
      s.self = s.hostPeer = 1;
      addPeers(s, {1, 3, 4});
      addPlayers(s, {{10, 1}, {11, 3}, {12, 4}});
      s.awaitingRejoin = {6};
      s.lastId = 12;
      s.addLink(-1, 0x7F000004u, false).peer = 4; // another admitted peer, to relay to
      Link& l = s.addLink(-1, 0x7F000003u, false);
      if (c == peerLink) l.peer = 3;
      s.mergeLinks();
      return l;
    }
    s.role = c == joining ? Role::joining : c == migrating ? Role::migrating : Role::joined;
    if (c != joining) {
      s.self = 2;
      s.hostPeer = c == migrating ? 5 : 1;
      addPeers(s, {1, 2, 5, 7});
      addPlayers(s, {{20, 1}, {21, 2}, {22, 5}, {23, 7}});
      s.lastId = 23;
      s.answers[9] = 0; // a player this program asked for
    }
    Link& up = s.addLink(-1, 0x7F000001u, true);
    if (c != heldLink) {
      s.mergeLinks();
      return up;
    }
    Link& held = s.addLink(-1, 0x7F000009u, false);
    s.mergeLinks();
    return held;
  }

  static void run(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const Case c = Case(data[0] % kCases);
    const size_t piece = data[1] ? data[1] : size;
    data += 2, size -= 2;
    NetSession::Impl s(settings());
    Link& l = setUp(s, c);
    for (size_t at = 0; at < size && !l.dead; at += piece) {
      l.in.insert(l.in.end(), data + at, data + std::min(size, at + piece));
      s.parseLink(l);
    }
    if (c == heldLink && !l.dead) {
      s.becomeHost();
      s.parseLink(l);
    }
    if (s.peers.size() > kMaxPeers + 8 || s.players.size() > kMaxPlayers + 8)
      std::abort();
    std::unique_lock lock(s.m);
    s.shutDown(lock);
  }
};

} // namespace platform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::NetSessionFrameDriver::run(data, size);
  return 0;
}
