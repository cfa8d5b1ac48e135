// The session itself: the host's and the joiners' TCP links, the player and
// peer lists every program keeps, relaying, host migration and the queue of
// received messages. One I/O thread per open session does all socket work;
// the program's calls take the same lock, queue frames and wake it.
//
// Memory is bounded without dropping anything accepted: a frame is handled
// only when the places it goes to have room (the program's queue, the send
// queues of the links a host relays it on). Until then it stays in its link's
// input and that link is not read, so TCP flow control stops its sender, whose
// own send queue fills and whose guaranteed sends then wait. Session changes
// (joins, leaves, the host) are never held back or dropped; they are small and
// bounded by the changes that cause them.
#include "platform/session_net.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/session_discovery.h"
#include "runtime/platform_runtime.h"

namespace platform {

using namespace session;

// ---- Settings and connections ---------------------------------------------------

SessionSettings SessionSettings::fromEnvironment() {
  SessionSettings s;
  if (const char* port = std::getenv("TORVA_NET_PORT")) {
    const long p = std::strtol(port, nullptr, 10);
    if (p > 0 && p < 65536) s.discoveryPort = uint16_t(p);
  }
  if (const char* list = std::getenv("TORVA_NET_BROADCAST")) {
    std::vector<std::string> addresses;
    std::istringstream in(list);
    for (std::string a; std::getline(in, a, ',');)
      if (!a.empty()) addresses.push_back(a);
    if (!addresses.empty()) s.broadcastAddresses = std::move(addresses); // an empty list keeps the defaults
  }
  return s;
}

std::vector<SessionConnection> listSessionConnections() { return {{"TCP/IP (LAN)"}}; }

// ---- The session ----------------------------------------------------------------

namespace {

constexpr size_t kPlainQueueLimit = 256u << 10; // past this, plain messages are dropped
// Unsent session changes a link may hold; a peer that lets more pile up has
// taken nothing for long while the session kept changing: it is dropped.
constexpr size_t kControlSlack = 1u << 20;
// Unsent messages of all links together: a link has room only while they stay
// below this, as each link may pass its own limit by one (long) message.
constexpr size_t kQueueBudget = 256u << 20;
constexpr size_t kReadChunk = 256u << 10; // read from a link at once, beyond its first frame
// Frames longer than a read are assembled within a budget shared by all links,
// reserved whole before they are read, so no set of links can exhaust memory.
constexpr size_t kAssemblyBudget = 3 * (kMaxFrameBytes + 4);
constexpr size_t kMaxLinks = kMaxPeers + 16;
constexpr int kPollMs = 100;

enum class Role { closed, joining, hosting, joined, migrating, lost };

struct Peer {
  uint32_t id = 0;
  uint32_t ip = 0; // host byte order; 0 when not known (the first host)
  uint16_t port = 0;
};

struct Player {
  uint32_t id = 0;
  uint32_t owner = 0; // the peer that made it
  std::string name;
};

using Bytes = std::shared_ptr<const std::vector<uint8_t>>; // shared by every queue holding it

Bytes share(std::vector<uint8_t> bytes) { return std::make_shared<const std::vector<uint8_t>>(std::move(bytes)); }

struct Inbound {
  uint32_t from = 0, to = 0;
  Bytes data;
};

// One TCP connection.
struct Link {
  int fd = -1;
  uint32_t peer = 0;     // the peer at the other end once admitted
  bool upstream = false; // this program's link to the host
  bool connecting = false;
  bool dead = false;
  bool held = false;        // its first unhandled frame waits for room
  bool writeFailed = false; // what it still sends is read before it is lost
  bool closing = false;     // half-closed, waiting for the peer to take the rest
  uint32_t ip = 0;          // the remote address, host byte order
  std::vector<uint8_t> in;  // starts at a frame boundary
  size_t reserved = 0;      // of the assembly budget, for the frame that in starts with
  struct Outgoing {
    Bytes bytes;
    bool control; // a session change rather than a message
  };
  std::deque<Outgoing> out;
  size_t outOffset = 0;
  size_t outBytes = 0, controlBytes = 0;
  int unacked = 0; // closing: bytes the peer has not acknowledged
  uint32_t opened = 0, lastRecv = 0, lastSend = 0;
};

uint32_t frameLength(const std::vector<uint8_t>& in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

uint32_t now() { return platformMilliseconds(); }
bool elapsed(uint32_t since, int ms) { return int(now() - since) >= ms; }

void noDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A connection to the address, made within the time limit; -1 on failure.
int connectTo(const sockaddr_in& address, int limitMs) {
  const int fd = openSocket(SOCK_STREAM);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int error = 0;
  socklen_t size = sizeof error;
  if (poll(&p, 1, limitMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    ::close(fd);
    return -1;
  }
  noDelay(fd);
  return fd;
}

// A listening TCP socket on a port of the system's choice; -1 on failure.
int openListener(uint16_t& port) {
  const int fd = openSocket(SOCK_STREAM);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

SessionInstance randomInstance() {
  std::random_device device;
  SessionInstance id;
  for (uint8_t& b : id) b = uint8_t(device());
  return id;
}

std::vector<uint8_t> systemData(uint32_t code, uint32_t player, const std::string& name = {}) {
  Writer w;
  w.u32(code).u32(player);
  return w.bytes(name.data(), name.size()).finish();
}

} // namespace

struct NetSession::Impl {
  explicit Impl(SessionSettings s) : settings(std::move(s)), finder(settings) {}

  SessionSettings settings;
  SessionFinder finder;

  mutable std::mutex m;
  std::condition_variable changed;
  Role role = Role::closed;
  SessionInfo info;
  uint32_t self = 0, hostPeer = 0, lastId = 0;
  std::map<uint32_t, Peer> peers;
  std::map<uint32_t, Player> players;
  std::vector<std::unique_ptr<Link>> links;
  // Links made while links may be walked; they join links at the next turn of the loop.
  std::vector<std::unique_ptr<Link>> adopted;
  std::set<uint32_t> awaitingRejoin; // as the new host: peers not yet back
  uint32_t deadline = 0;             // of the migration under way
  int listenFd = -1, discoveryFd = -1, wakeFd = -1;
  uint16_t listenPort = 0;
  std::deque<Inbound> inbox;
  size_t inboxBytes = 0;
  // Set when the inbox reached its limits, cleared when the program has taken
  // a quarter of them: links are held meanwhile.
  bool inboxFull = false;
  size_t assembling = 0; // of the assembly budget, reserved by links
  size_t queued = 0;     // unsent bytes of all links
  uint32_t requestSeq = 0;
  std::map<uint32_t, uint32_t> answers; // request -> new player id (0: refused)
  bool stopping = false;
  int sendWaiters = 0; // program calls waiting for room in a link's queue
  std::thread io;

  // ---- Opening and closing ----

  bool startThread() {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) return false;
    stopping = false;
    io = std::thread([this] { run(); });
    return true;
  }

  void wake() {
    if (wakeFd < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  }

  // Ends the I/O thread and forgets the session.
  void shutDown(std::unique_lock<std::mutex>& lock) {
    if (io.joinable()) {
      stopping = true;
      wake();
      lock.unlock();
      io.join();
      lock.lock();
    }
    mergeLinks();
    for (auto& l : links) ::close(l->fd);
    links.clear();
    for (int* fd : {&listenFd, &discoveryFd, &wakeFd})
      if (*fd >= 0) ::close(*fd), *fd = -1;
    role = Role::closed;
    self = hostPeer = lastId = 0;
    peers.clear();
    players.clear();
    awaitingRejoin.clear();
    inbox.clear();
    inboxBytes = 0;
    inboxFull = false;
    assembling = queued = 0;
    answers.clear();
    changed.notify_all();
  }

  Link& addLink(int fd, uint32_t ip, bool upstream, bool connecting = false) {
    auto l = std::make_unique<Link>();
    l->fd = fd;
    l->ip = ip;
    l->upstream = upstream;
    l->connecting = connecting;
    l->opened = l->lastRecv = l->lastSend = now();
    adopted.push_back(std::move(l));
    return *adopted.back();
  }

  void mergeLinks() {
    for (auto& l : adopted) links.push_back(std::move(l));
    adopted.clear();
  }

  Link* upstreamLink() {
    for (auto* list : {&links, &adopted})
      for (auto& l : *list)
        if (l->upstream && !l->dead) return l.get();
    return nullptr;
  }

  Link* linkOf(uint32_t peer) {
    for (auto& l : links)
      if (l->peer == peer && !l->upstream && !l->dead) return l.get();
    return nullptr;
  }

  // ---- Sending ----

  // A guaranteed message may join the link's send queue (which may then pass
  // its limit by that one message). A link that is gone takes anything: it
  // sends nothing more, and no one must wait for it.
  bool canTake(const Link& l) const {
    return l.dead || l.writeFailed || (l.outBytes < settings.linkQueueBytes && queued < kQueueBudget);
  }

  void push(Link& l, Bytes frame, bool control = false) {
    if (l.dead || l.writeFailed) return;
    const size_t size = frame->size();
    l.outBytes += size;
    if (control) l.controlBytes += size;
    queued += size;
    l.out.push_back({std::move(frame), control});
  }

  void dropQueue(Link& l) {
    queued -= l.outBytes;
    l.out.clear();
    l.outBytes = l.controlBytes = l.outOffset = 0;
  }

  // A session frame, never dropped; see kControlSlack.
  void queueControl(Link& l, Bytes frame) {
    if (l.controlBytes > kControlSlack) return lose(l);
    push(l, std::move(frame), true);
  }
  void queueControl(Link& l, std::vector<uint8_t> frame) { queueControl(l, share(std::move(frame))); }

  bool admitted(const Link& l, uint32_t exceptPeer = 0) const {
    return l.peer && !l.upstream && !l.dead && l.peer != exceptPeer;
  }

  void toAdmitted(std::vector<uint8_t> frame, uint32_t exceptPeer = 0) {
    const Bytes shared = share(std::move(frame));
    for (auto& l : links)
      if (admitted(*l, exceptPeer)) queueControl(*l, shared);
  }

  void flushLink(Link& l) {
    while (!l.out.empty() && !l.dead && !l.writeFailed) {
      const std::vector<uint8_t>& f = *l.out.front().bytes;
      const ssize_t n = ::send(l.fd, f.data() + l.outOffset, f.size() - l.outOffset, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        // The link is broken; what the peer sent before is still read (and
        // handled in order) before reading finds the end and loses the link.
        l.writeFailed = true;
        dropQueue(l);
        break;
      }
      l.lastSend = now();
      l.outOffset += size_t(n);
      if (l.outOffset == f.size()) {
        l.outBytes -= f.size();
        if (l.out.front().control) l.controlBytes -= f.size();
        queued -= f.size();
        l.out.pop_front();
        l.outOffset = 0;
      }
    }
  }

  // ---- The queue of received messages ----

  // Never drops: what comes from links was held until there was room.
  void deliver(uint32_t from, uint32_t to, Bytes data) {
    inboxBytes += data->size();
    inbox.push_back({from, to, std::move(data)});
    if (inbox.size() >= settings.inboxMessages || inboxBytes >= settings.inboxBytes) inboxFull = true;
  }

  void deliverSystem(uint32_t code, uint32_t player, const std::string& name = {}) {
    deliver(0, 0, share(systemData(code, player, name)));
  }

  // A player message to every player of this program it is meant for, one
  // copy of the bytes shared by all.
  void deliverToLocal(uint32_t from, uint32_t to, const uint8_t* data, size_t size) {
    Bytes shared;
    for (auto& [id, p] : players) {
      if (p.owner != self || (to ? id != to : id == from)) continue;
      if (!shared) shared = share(std::vector<uint8_t>(data, data + size));
      deliver(from, id, shared);
    }
  }

  // ---- Peers and players ----

  uint32_t newId() {
    while (++lastId == 0 || lastId == 0xFFFFFFFFu || peers.count(lastId) || players.count(lastId)) {}
    return lastId;
  }

  void noteId(uint32_t id) { lastId = std::max(lastId, id); }

  bool addPlayer(uint32_t id, uint32_t owner, std::string name, bool announce) {
    if (id == 0 || players.count(id) || peers.count(id) || players.size() >= kMaxPlayers || !peers.count(owner))
      return false;
    noteId(id);
    if (announce && owner != self) deliverSystem(kPlayerCreated, id, name);
    players[id] = {id, owner, std::move(name)};
    return true;
  }

  void removePlayer(uint32_t id, bool announce) {
    auto p = players.find(id);
    if (p == players.end()) return;
    if (announce && p->second.owner != self) deliverSystem(kPlayerDestroyed, id);
    players.erase(p);
  }

  std::vector<uint8_t> playerAddedFrame(const Player& p, uint32_t request) {
    return Writer(Frame::playerAdded).u32(p.id).u32(p.owner).u32(request).name(p.name).finish();
  }

  // As host: a peer and its players leave, and everyone is told.
  void removePeerAsHost(uint32_t peer) {
    std::vector<uint32_t> gone;
    for (auto& [id, p] : players)
      if (p.owner == peer) gone.push_back(id);
    for (uint32_t id : gone) {
      removePlayer(id, true);
      toAdmitted(Writer(Frame::playerRemoved).u32(id).finish(), peer);
    }
    peers.erase(peer);
    awaitingRejoin.erase(peer);
    toAdmitted(Writer(Frame::peerRemoved).u32(peer).finish(), peer);
  }

  void removePeerLocally(uint32_t peer) {
    std::vector<uint32_t> gone;
    for (auto& [id, p] : players)
      if (p.owner == peer) gone.push_back(id);
    for (uint32_t id : gone) removePlayer(id, true);
    peers.erase(peer);
  }

  std::vector<uint8_t> welcomeFrame(uint32_t peer) {
    Writer w(Frame::welcome);
    w.u32(peer).u32(self).u32(lastId).u16(uint16_t(peers.size()));
    for (auto& [id, p] : peers) w.u32(id).u32(p.ip).u16(p.port);
    w.u16(uint16_t(players.size()));
    for (auto& [id, p] : players) w.u32(id).u32(p.owner).name(p.name);
    return w.finish();
  }

  // ---- Losing links, the host and the session ----

  void lose(Link& l) {
    if (l.dead) return;
    l.dead = true;
    if (l.upstream) {
      if (role == Role::joining) {
        role = Role::lost;
        changed.notify_all();
      } else if (role == Role::joined) {
        hostLeft();
      } else if (role == Role::migrating) {
        sessionLost();
      }
    } else if (l.peer && role == Role::hosting && peers.count(l.peer)) {
      removePeerAsHost(l.peer);
    }
  }

  void sessionLost() {
    role = Role::lost;
    for (auto& l : links) l->dead = true;
    deliverSystem(kSessionLost, 0);
    changed.notify_all();
  }

  // The host has gone: the lowest remaining id takes over.
  void hostLeft() {
    removePeerLocally(hostPeer);
    const uint32_t next = peers.empty() ? self : peers.begin()->first;
    deadline = now();
    if (next == self) {
      becomeHost();
      return;
    }
    const Peer& p = peers[next];
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(p.ip);
    a.sin_port = htons(p.port);
    const int fd = p.ip ? openSocket(SOCK_STREAM) : -1;
    if (fd < 0 || (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
      if (fd >= 0) ::close(fd);
      sessionLost();
      return;
    }
    hostPeer = next;
    role = Role::migrating;
    Link& l = addLink(fd, p.ip, true, true);
    Writer w(Frame::rejoin);
    w.u32(kStreamMagic).u16(kProtocolVersion).bytes(info.instance.data(), info.instance.size());
    w.u32(self).u16(listenPort);
    std::vector<const Player*> own;
    for (auto& [id, pl] : players)
      if (pl.owner == self) own.push_back(&pl);
    w.u16(uint16_t(own.size()));
    for (const Player* pl : own) w.u32(pl->id).name(pl->name);
    queueControl(l, w.finish());
  }

  void becomeHost() {
    role = Role::hosting;
    hostPeer = self;
    for (auto& [id, p] : peers)
      if (id != self) awaitingRejoin.insert(id);
    if (discoveryFd < 0) discoveryFd = openDiscoveryResponder(settings.discoveryPort);
    deliverSystem(kBecameHost, self);
    changed.notify_all();
  }

  // ---- Received frames ----

  void handle(Link& l, const FrameView& f) {
    l.lastRecv = now();
    if (f.kind == Frame::ping) return;
    if (l.upstream) return fromHost(l, f);
    if (role != Role::hosting) return;
    if (!l.peer) return admit(l, f);
    fromPeer(l, f);
  }

  bool sessionMatches(Reader& r) {
    const uint32_t magic = r.u32();
    const uint16_t version = r.u16();
    SessionInstance instance;
    r.bytes(instance.data(), instance.size());
    return r.ok() && magic == kStreamMagic && version == kProtocolVersion && instance == info.instance;
  }

  void refuse(Link& l) {
    queueControl(l, Writer(Frame::refuse).u8(0).finish());
    flushLink(l);
    l.dead = true;
  }

  // A link's first frame: a new peer's hello or a known peer's rejoin.
  void admit(Link& l, const FrameView& f) {
    Reader r(f.body, f.size);
    if (f.kind == Frame::hello) {
      const bool matches = sessionMatches(r);
      const uint16_t port = r.u16();
      if (!matches || !r.atEnd() || peers.size() >= kMaxPeers) return refuse(l);
      const uint32_t id = newId();
      peers[id] = {id, l.ip, port};
      toAdmitted(Writer(Frame::peerAdded).u32(id).u32(l.ip).u16(port).finish());
      l.peer = id;
      queueControl(l, welcomeFrame(id));
      return;
    }
    if (f.kind != Frame::rejoin) return refuse(l);
    const bool matches = sessionMatches(r);
    const uint32_t id = r.u32();
    const uint16_t port = r.u16();
    const uint16_t count = r.u16();
    std::vector<Player> own;
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
      const uint32_t pid = r.u32();
      own.push_back({pid, id, r.name()});
    }
    if (!matches || !r.atEnd() || !awaitingRejoin.count(id)) return refuse(l);
    awaitingRejoin.erase(id);
    peers[id] = {id, l.ip, port};
    l.peer = id;
    std::vector<const Player*> added;
    for (Player& p : own) {
      auto known = players.find(p.id);
      if (known != players.end()) continue;
      if (addPlayer(p.id, id, p.name, true)) added.push_back(&players[p.id]);
    }
    queueControl(l, welcomeFrame(id));
    for (const Player* p : added) toAdmitted(playerAddedFrame(*p, 0), id);
  }

  // As host: a frame from an admitted peer.
  void fromPeer(Link& l, const FrameView& f) {
    Reader r(f.body, f.size);
    switch (f.kind) {
    case Frame::createPlayer: {
      const uint32_t request = r.u32();
      std::string name = r.name();
      if (!r.atEnd()) return;
      if (players.size() >= kMaxPlayers) {
        queueControl(l, Writer(Frame::createRefused).u32(request).finish());
        return;
      }
      const uint32_t id = newId();
      if (!addPlayer(id, l.peer, name, true)) return;
      const std::vector<uint8_t> added = playerAddedFrame(players[id], request);
      toAdmitted(added);
      return;
    }
    case Frame::destroyPlayer: {
      const uint32_t id = r.u32();
      auto p = players.find(id);
      if (!r.atEnd() || p == players.end() || p->second.owner != l.peer) return;
      removePlayer(id, true);
      toAdmitted(Writer(Frame::playerRemoved).u32(id).finish(), l.peer);
      return;
    }
    case Frame::message: {
      const uint32_t from = r.u32(), to = r.u32();
      const uint8_t flags = r.u8();
      size_t size = 0;
      const uint8_t* data = r.rest(size);
      auto sender = players.find(from);
      if (!r.ok() || sender == players.end() || sender->second.owner != l.peer || size > kMaxMessageBytes)
        return;
      route(from, to, flags, data, size, l.peer);
      return;
    }
    default:
      return; // nothing else is a peer's to say
    }
  }

  // As host: a message on to the players it is for, except those of its
  // sender. A guaranteed one joins every queue (its caller made sure they had
  // room); a plain one is left out of a congested queue.
  void route(uint32_t from, uint32_t to, uint8_t flags, const uint8_t* data, size_t size, uint32_t senderPeer) {
    Bytes frame;
    for (Link* l : relayLinks(to, senderPeer)) {
      if (!(flags & 1) && l->outBytes >= kPlainQueueLimit) continue;
      if (!frame) frame = share(Writer(Frame::message).u32(from).u32(to).u8(flags).bytes(data, size).finish());
      push(*l, frame);
    }
    deliverToLocal(from, to, data, size); // to this program's players it is for, if any
  }

  bool ownedHere(uint32_t player) const {
    auto p = players.find(player);
    return p != players.end() && p->second.owner == self;
  }

  // As host: the links a message from a peer's player to a player or to all
  // (0) is relayed on.
  std::vector<Link*> relayLinks(uint32_t to, uint32_t senderPeer) {
    std::vector<Link*> out;
    if (to == 0) {
      for (auto& l : links)
        if (admitted(*l, senderPeer)) out.push_back(l.get());
      return out;
    }
    auto target = players.find(to);
    if (target == players.end() || target->second.owner == senderPeer || target->second.owner == self) return out;
    if (Link* l = linkOf(target->second.owner)) out.push_back(l);
    return out;
  }

  bool allCanTake(const std::vector<Link*>& list) const {
    return std::all_of(list.begin(), list.end(), [this](const Link* l) { return canTake(*l); });
  }

  // Whether a received frame can be handled now: everything it leads to has
  // room. Session frames from the host, and hellos and rejoins, always can
  // (joins must not wait for a slow player); a peer's messages and player
  // changes wait for the program's queue and for the queues they are relayed on.
  bool roomFor(Link& l, const FrameView& f) {
    if (l.upstream) {
      switch (f.kind) {
      case Frame::message: case Frame::playerAdded: case Frame::playerRemoved: case Frame::peerRemoved:
        return !inboxFull;
      default:
        return true;
      }
    }
    if (!l.peer) return true;
    switch (f.kind) {
    case Frame::message: {
      Reader r(f.body, f.size);
      r.u32();
      const uint32_t to = r.u32();
      const uint8_t flags = r.u8();
      if (!r.ok()) return true; // dropped when handled
      if (inboxFull && (to == 0 || ownedHere(to))) return false;
      return !(flags & 1) || allCanTake(relayLinks(to, l.peer));
    }
    case Frame::createPlayer:
    case Frame::destroyPlayer:
      return !inboxFull && allCanTake(relayLinks(0, l.peer));
    default:
      return true;
    }
  }

  // As a joiner: a frame from the host.
  void fromHost(Link& l, const FrameView& f) {
    Reader r(f.body, f.size);
    switch (f.kind) {
    case Frame::welcome:
      if (role == Role::joining || role == Role::migrating) welcome(r);
      return;
    case Frame::refuse:
      lose(l);
      return;
    case Frame::peerAdded: {
      const uint32_t id = r.u32(), ip = r.u32();
      const uint16_t port = r.u16();
      if (r.atEnd() && id && !peers.count(id) && !players.count(id) && peers.size() < kMaxPeers) {
        peers[id] = {id, ip, port};
        noteId(id);
      }
      return;
    }
    case Frame::peerRemoved: {
      const uint32_t id = r.u32();
      if (r.atEnd() && id != self && id != hostPeer) removePeerLocally(id);
      return;
    }
    case Frame::playerAdded: {
      const uint32_t id = r.u32(), owner = r.u32(), request = r.u32();
      std::string name = r.name();
      if (!r.atEnd()) return;
      if (addPlayer(id, owner, std::move(name), true) && owner == self && answers.count(request)) {
        answers[request] = id;
        changed.notify_all();
      }
      return;
    }
    case Frame::createRefused: {
      const uint32_t request = r.u32();
      if (r.atEnd() && answers.count(request)) {
        answers.erase(request);
        changed.notify_all();
      }
      return;
    }
    case Frame::playerRemoved: {
      const uint32_t id = r.u32();
      if (r.atEnd()) removePlayer(id, true);
      return;
    }
    case Frame::message: {
      const uint32_t from = r.u32(), to = r.u32();
      r.u8();
      size_t size = 0;
      const uint8_t* data = r.rest(size);
      auto sender = players.find(from);
      if (!r.ok() || sender == players.end() || sender->second.owner == self) return;
      if (to != 0) {
        auto target = players.find(to);
        if (target == players.end() || target->second.owner != self) return;
      }
      deliverToLocal(from, to, data, size);
      return;
    }
    default:
      return;
    }
  }

  // The host's view of the session, on joining or after a migration.
  void welcome(Reader& r) {
    const uint32_t you = r.u32(), host = r.u32(), last = r.u32();
    std::map<uint32_t, Peer> newPeers;
    const uint16_t peerCount = r.u16();
    for (uint16_t i = 0; i < peerCount && r.ok(); ++i) {
      Peer p;
      p.id = r.u32();
      p.ip = r.u32();
      p.port = r.u16();
      newPeers[p.id] = p;
    }
    std::map<uint32_t, Player> newPlayers;
    const uint16_t playerCount = r.u16();
    for (uint16_t i = 0; i < playerCount && r.ok(); ++i) {
      Player p;
      p.id = r.u32();
      p.owner = r.u32();
      p.name = r.name();
      newPlayers[p.id] = p;
    }
    const bool first = role == Role::joining;
    if (!r.atEnd() || !you || !newPeers.count(you) || !newPeers.count(host) || newPeers.size() > kMaxPeers ||
        newPlayers.size() > kMaxPlayers || (!first && you != self)) {
      if (Link* up = upstreamLink()) lose(*up);
      return;
    }
    if (Link* up = upstreamLink()) {
      // The address this program reached the host at, where the host cannot know its own.
      if (!newPeers[host].ip) newPeers[host].ip = up->ip;
    }
    self = you;
    hostPeer = host;
    noteId(last);
    peers = std::move(newPeers);
    for (auto& [id, p] : peers) noteId(id);
    // Joining learns the players present without a message for each (the
    // program lists them); after a migration the differences are told.
    std::vector<uint32_t> gone;
    for (auto& [id, p] : players)
      if (!newPlayers.count(id)) gone.push_back(id);
    for (uint32_t id : gone) removePlayer(id, !first);
    for (auto& [id, p] : newPlayers)
      if (!players.count(id) && !peers.count(id) && peers.count(p.owner)) addPlayer(id, p.owner, p.name, !first);
    role = Role::joined;
    changed.notify_all();
  }

  // ---- The I/O thread ----

  // How many bytes the link may take in now: up to a read beyond its first
  // frame's start, or, for a frame longer than a read, the rest of it once its
  // length is reserved from the assembly budget. 0 while its first frame waits
  // for room or for the budget.
  size_t allowance(Link& l) {
    if (l.dead || l.connecting || l.held || l.closing) return 0;
    size_t want = kReadChunk;
    if (l.in.size() >= 4) {
      const size_t total = size_t(frameLength(l.in)) + 4;
      if (total > kReadChunk && total <= kMaxFrameBytes + 4) {
        if (!l.reserved) {
          if (assembling + total > kAssemblyBudget) return 0;
          l.reserved = total;
          assembling += total;
          l.in.reserve(total);
        }
        if (l.in.size() >= total) return 0;
        return std::min(total - l.in.size(), kReadChunk);
      }
    }
    return l.in.size() < want ? want - l.in.size() : 0;
  }

  void release(Link& l) {
    assembling -= l.reserved;
    l.reserved = 0;
  }

  void readLink(Link& l) {
    const size_t want = allowance(l);
    if (want == 0) return;
    const size_t had = l.in.size();
    l.in.resize(had + want);
    const ssize_t n = recv(l.fd, l.in.data() + had, want, 0);
    l.in.resize(had + size_t(std::max<ssize_t>(n, 0)));
    if (n == 0) return lose(l);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) lose(l);
      return;
    }
    l.lastRecv = now();
    parseLink(l);
  }

  // Handles the link's whole frames in order; one without room yet stops it
  // (held), to be tried again each turn of the loop.
  void parseLink(Link& l) {
    // A link not yet admitted waits while this program is not (yet) the host.
    if (!l.upstream && !l.peer && role != Role::hosting) return;
    size_t offset = 0;
    FrameView f;
    l.held = false;
    while (!l.dead) {
      const size_t start = offset;
      const Split s = nextFrame(l.in, offset, f);
      if (s == Split::incomplete) break;
      if (s == Split::invalid) {
        lose(l);
        break;
      }
      if (!roomFor(l, f)) {
        offset = start;
        l.held = true;
        break;
      }
      if (start == 0) release(l); // the reservation was for this frame
      handle(l, f);
      if (!l.upstream && !l.peer && role != Role::hosting) break;
    }
    if (l.dead) return;
    l.in.erase(l.in.begin(), l.in.begin() + std::ptrdiff_t(offset));
    if (!l.reserved && l.in.capacity() > 2 * kReadChunk) l.in.shrink_to_fit(); // after a long frame
  }

  void acceptLinks() {
    for (;;) {
      sockaddr_in a{};
      socklen_t size = sizeof a;
      const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&a), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (role == Role::lost || (liveLinks() >= kMaxLinks && !dropOldestUnintroduced())) {
        ::close(fd);
        continue;
      }
      noDelay(fd);
      addLink(fd, ntohl(a.sin_addr.s_addr), false);
    }
  }

  size_t liveLinks() const {
    size_t n = 0;
    for (auto* list : {&links, &adopted})
      for (auto& l : *list) n += !l->dead;
    return n;
  }

  // A full table makes room by closing the oldest link that has not
  // introduced itself, so half-open links cannot lock players out.
  bool dropOldestUnintroduced() {
    Link* oldest = nullptr;
    for (auto* list : {&links, &adopted})
      for (auto& l : *list)
        if (!l->dead && !l->upstream && !l->peer && (!oldest || int(l->opened - oldest->opened) < 0))
          oldest = l.get();
    if (oldest) oldest->dead = true;
    return oldest != nullptr;
  }

  void finishConnect(Link& l) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(l.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return lose(l);
    l.connecting = false;
    noDelay(l.fd);
  }

  void tick() {
    for (auto& l : links) {
      if (l->dead) continue;
      const bool live = l->upstream || l->peer;
      if (!live) {
        if (elapsed(l->opened, settings.helloMs)) l->dead = true;
        continue;
      }
      if (l->connecting) {
        if (elapsed(l->opened, settings.connectMs)) lose(*l);
        continue;
      }
      if (elapsed(l->lastRecv, settings.timeoutMs)) {
        lose(*l);
        continue;
      }
      if (l->out.empty() && elapsed(l->lastSend, settings.keepAliveMs)) queueControl(*l, Writer(Frame::ping).finish());
    }
    if (role == Role::migrating && elapsed(deadline, settings.connectMs)) sessionLost();
    if (role == Role::hosting && !awaitingRejoin.empty() && elapsed(deadline, settings.connectMs)) {
      const std::set<uint32_t> missing = awaitingRejoin;
      for (uint32_t peer : missing) removePeerAsHost(peer);
    }
    // Held frames are tried again, and links held back while this program was
    // not the host are heard now.
    for (auto& l : links)
      if (!l->dead && (l->held || (role == Role::hosting && !l->upstream && !l->peer && !l->in.empty())))
        parseLink(*l);
  }

  void removeDeadLinks() {
    std::erase_if(links, [this](const std::unique_ptr<Link>& l) {
      if (l->dead) {
        release(*l);
        dropQueue(*l);
        ::close(l->fd);
      }
      return l->dead;
    });
  }

  void run() {
    std::unique_lock lock(m);
    std::vector<pollfd> fds;
    std::vector<Link*> polled;
    while (!stopping) {
      mergeLinks();
      fds.assign({{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0},
                  {role == Role::hosting ? discoveryFd : -1, POLLIN, 0}});
      polled.clear();
      for (auto& l : links) {
        short events = l->connecting ? short(POLLOUT) : short(0);
        if (allowance(*l) > 0) events |= POLLIN;
        else l->lastRecv = now(); // a link not read is not silent
        if (!l->out.empty() && !l->writeFailed) events |= POLLOUT;
        fds.push_back({events ? l->fd : -1, events, 0});
        polled.push_back(l.get());
      }
      lock.unlock();
      poll(fds.data(), nfds_t(fds.size()), kPollMs);
      lock.lock();
      if (stopping) break;
      if (fds[0].revents) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(wakeFd, &count, sizeof count);
      }
      if (fds[1].revents & POLLIN) acceptLinks();
      if (fds[2].revents & POLLIN) {
        SessionAnswer answer;
        std::copy(info.instance.begin(), info.instance.end(), answer.instance);
        answer.port = listenPort;
        answer.name = info.name;
        answerQueries(discoveryFd, answer);
      }
      for (size_t i = 0; i < polled.size(); ++i) {
        Link& l = *polled[i];
        const short got = fds[i + 3].revents;
        if (l.dead || !got) continue;
        if (l.connecting) {
          if (got & (POLLOUT | POLLERR | POLLHUP)) finishConnect(l);
          continue;
        }
        if (got & (POLLIN | POLLERR | POLLHUP)) readLink(l);
      }
      for (auto& l : links)
        if (!l->connecting) flushLink(*l);
      tick();
      removeDeadLinks();
      if (sendWaiters) changed.notify_all(); // queues may have room now
    }
    mergeLinks();
    flushAll(lock);
  }

  // On closing: what is queued still goes out. Each link is then half-closed
  // and kept until the peer has acknowledged every byte, its input read and
  // dropped meanwhile: closing a socket that still receives resets it, and a
  // reset loses what is in flight. A peer that takes nothing for the silence
  // limit is given up.
  void flushAll(std::unique_lock<std::mutex>& lock) {
    uint32_t progress = now();
    size_t lastLeft = SIZE_MAX;
    for (;;) {
      std::vector<pollfd> fds;
      size_t left = 0;
      for (auto& l : links) {
        if (l->dead || l->connecting || l->writeFailed) continue;
        if (l->out.empty() && !l->closing) {
          shutdown(l->fd, SHUT_WR);
          l->closing = true;
        }
        if (l->closing && (ioctl(l->fd, SIOCOUTQ, &l->unacked) != 0 || l->unacked <= 0)) continue;
        left += l->outBytes + size_t(l->unacked);
        fds.push_back({l->fd, short(l->closing ? POLLIN : POLLOUT), 0});
      }
      if (left != lastLeft) progress = now(), lastLeft = left;
      if (fds.empty() || elapsed(progress, settings.timeoutMs)) break;
      lock.unlock();
      poll(fds.data(), nfds_t(fds.size()), 20);
      lock.lock();
      for (auto& l : links) {
        if (!l->closing) flushLink(*l);
        else if (!l->dead && !drain(*l)) l->dead = true; // the peer has closed: it has everything
      }
    }
    for (auto& l : links)
      if (!l->dead) drain(*l);
  }

  // Reads and drops what the link has; false at its end.
  bool drain(Link& l) {
    uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = recv(l.fd, buffer, sizeof buffer, 0);
      if (n > 0) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
  }
};

static_assert(sizeof(SessionAnswer::instance) == sizeof(SessionInstance));

NetSession::NetSession(SessionSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

NetSession::~NetSession() { close(); }

bool NetSession::initializeConnection(const std::string& address) {
  std::lock_guard lock(impl_->m);
  return impl_->role == Role::closed && impl_->finder.setTarget(address);
}

bool NetSession::enumerateSessions(std::vector<SessionInfo>& sessions, bool wait) {
  {
    std::lock_guard lock(impl_->m);
    if (impl_->role != Role::closed) return false;
  }
  if (!impl_->finder.enumerate(wait)) return false;
  sessions.clear();
  for (const FoundSession& f : impl_->finder.found()) sessions.push_back({f.instance, f.name});
  return true;
}

bool NetSession::host(const std::string& name) {
  std::unique_lock lock(impl_->m);
  Impl& s = *impl_;
  if (s.role != Role::closed) return false;
  s.listenFd = openListener(s.listenPort);
  s.discoveryFd = s.listenFd >= 0 ? openDiscoveryResponder(s.settings.discoveryPort) : -1;
  if (s.discoveryFd < 0) {
    s.shutDown(lock);
    return false;
  }
  s.info = {randomInstance(), name.substr(0, kMaxGameNameBytes)};
  s.self = s.hostPeer = s.newId();
  s.peers[s.self] = {s.self, 0, s.listenPort};
  s.role = Role::hosting;
  if (!s.startThread()) {
    s.shutDown(lock);
    return false;
  }
  return true;
}

bool NetSession::join(const SessionInstance& instance) {
  std::unique_lock lock(impl_->m);
  Impl& s = *impl_;
  const FoundSession* found = s.finder.find(instance);
  if (s.role != Role::closed || !found) return false;
  const FoundSession target = *found;
  s.listenFd = openListener(s.listenPort);
  const int fd = s.listenFd >= 0 ? connectTo(target.host, s.settings.connectMs) : -1;
  if (fd < 0) {
    s.shutDown(lock);
    return false;
  }
  s.info = {target.instance, target.name};
  Link& l = s.addLink(fd, ntohl(target.host.sin_addr.s_addr), true);
  Writer w(Frame::hello);
  w.u32(kStreamMagic).u16(kProtocolVersion).bytes(instance.data(), instance.size()).u16(s.listenPort);
  s.queueControl(l, w.finish());
  s.role = Role::joining;
  if (!s.startThread()) {
    s.shutDown(lock);
    return false;
  }
  s.changed.wait_for(lock, std::chrono::milliseconds(s.settings.connectMs),
                     [&] { return s.role != Role::joining; });
  if (s.role != Role::joined) {
    s.shutDown(lock);
    return false;
  }
  return true;
}

void NetSession::close() {
  std::unique_lock lock(impl_->m);
  if (impl_->role != Role::closed) impl_->shutDown(lock);
}

bool NetSession::isOpen() const {
  std::lock_guard lock(impl_->m);
  return impl_->role != Role::closed;
}

bool NetSession::isHost() const {
  std::lock_guard lock(impl_->m);
  return impl_->role == Role::hosting;
}

uint32_t NetSession::selfId() const {
  std::lock_guard lock(impl_->m);
  return impl_->self;
}

bool NetSession::enumeratePlayers(const std::function<void(uint32_t, const std::string&)>& each) {
  std::vector<std::pair<uint32_t, std::string>> list;
  {
    std::lock_guard lock(impl_->m);
    const Role r = impl_->role;
    if (r == Role::closed || r == Role::joining || r == Role::lost) return false;
    for (auto& [id, p] : impl_->players) list.emplace_back(id, p.name);
  }
  for (auto& [id, name] : list) each(id, name);
  return true;
}

bool NetSession::createPlayer(const std::string& name, uint32_t& id) {
  std::unique_lock lock(impl_->m);
  Impl& s = *impl_;
  const std::string cut = name.substr(0, kMaxPlayerNameBytes);
  if (s.role == Role::hosting) {
    if (s.players.size() >= kMaxPlayers) return false;
    id = s.newId();
    s.addPlayer(id, s.self, cut, false);
    s.toAdmitted(s.playerAddedFrame(s.players[id], 0));
    s.wake();
    return true;
  }
  Link* up = s.role == Role::joined ? s.upstreamLink() : nullptr;
  if (!up) return false;
  const uint32_t request = ++s.requestSeq;
  s.answers[request] = 0;
  s.queueControl(*up, Writer(Frame::createPlayer).u32(request).name(cut).finish());
  s.wake();
  s.changed.wait_for(lock, std::chrono::milliseconds(s.settings.connectMs), [&] {
    auto a = s.answers.find(request);
    return a == s.answers.end() || a->second != 0 || s.role != Role::joined;
  });
  auto a = s.answers.find(request);
  id = a != s.answers.end() ? a->second : 0;
  if (a != s.answers.end()) s.answers.erase(a);
  return id != 0 && s.players.count(id);
}

bool NetSession::destroyPlayer(uint32_t id) {
  std::lock_guard lock(impl_->m);
  Impl& s = *impl_;
  auto p = s.players.find(id);
  if (p == s.players.end() || p->second.owner != s.self) return false;
  s.players.erase(p);
  if (s.role == Role::hosting) s.toAdmitted(Writer(Frame::playerRemoved).u32(id).finish());
  else if (Link* up = s.upstreamLink(); up && s.role == Role::joined)
    s.queueControl(*up, Writer(Frame::destroyPlayer).u32(id).finish());
  s.wake();
  return true;
}

bool NetSession::send(uint32_t from, uint32_t to, bool guaranteed, const void* data, size_t size) {
  std::unique_lock lock(impl_->m);
  Impl& s = *impl_;
  auto valid = [&] {
    if (s.role != Role::hosting && s.role != Role::joined) return false;
    auto sender = s.players.find(from);
    return sender != s.players.end() && sender->second.owner == s.self && (to == 0 || s.players.count(to));
  };
  // The links the message leaves by have room.
  auto room = [&] {
    if (s.role == Role::hosting) return s.allCanTake(s.relayLinks(to, s.self));
    Link* up = s.upstreamLink();
    return s.ownedHere(to) || !up || s.canTake(*up);
  };
  if (!valid() || size > kMaxMessageBytes) return false;
  if (guaranteed && !room()) {
    ++s.sendWaiters;
    s.wake();
    const bool ready = s.changed.wait_for(lock, std::chrono::milliseconds(s.settings.timeoutMs),
                                          [&] { return !valid() || room(); });
    --s.sendWaiters;
    if (!ready) return false;
  }
  if (!valid()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint8_t flags = guaranteed ? 1 : 0;
  if (s.role == Role::hosting) {
    s.route(from, to, flags, bytes, size, s.self);
    s.wake();
    return true;
  }
  s.deliverToLocal(from, to, bytes, size);
  if (s.ownedHere(to)) return true;
  Link* up = s.upstreamLink();
  if (!up) return false;
  if (guaranteed || up->outBytes < kPlainQueueLimit)
    s.push(*up, share(Writer(Frame::message).u32(from).u32(to).u8(flags).bytes(bytes, size).finish()));
  s.wake();
  return true;
}

ReceiveResult NetSession::receive(uint32_t& from, uint32_t& to, void* buffer, size_t& size) {
  std::lock_guard lock(impl_->m);
  Impl& s = *impl_;
  if (s.role == Role::closed) return ReceiveResult::noSession;
  if (s.inbox.empty()) return ReceiveResult::empty;
  const Inbound& next = s.inbox.front();
  if (next.data->size() > size) {
    size = next.data->size();
    return ReceiveResult::bufferTooSmall;
  }
  from = next.from;
  to = next.to;
  size = next.data->size();
  if (size) std::memcpy(buffer, next.data->data(), size);
  s.inboxBytes -= size;
  s.inbox.pop_front();
  // Held links are read again once a quarter of the queue has been taken.
  if (s.inboxFull && s.inbox.size() <= s.settings.inboxMessages / 4 * 3 &&
      s.inboxBytes <= s.settings.inboxBytes / 4 * 3) {
    s.inboxFull = false;
    s.wake();
  }
  return ReceiveResult::message;
}

NetSession::InboxUse NetSession::inboxUse() const {
  std::lock_guard lock(impl_->m);
  return {impl_->inbox.size(), impl_->inboxBytes};
}

} // namespace platform
