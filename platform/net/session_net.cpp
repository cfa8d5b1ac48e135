// The session itself: the host's and the joiners' TCP links, the player and
// peer lists every program keeps, relaying, host migration and the queue of
// received messages. One I/O thread per open session does all socket work;
// the program's calls take the same lock, queue frames and wake it.
#include "platform/net/session_net.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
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

#include "platform/net/session_discovery.h"
#include "platform/system/clock.h"

namespace platform {

using namespace session;

// ---- Settings and connections ---------------------------------------------------

SessionSettings SessionSettings::fromEnvironment() {
  // Values that do not fit leave the default in place: "abc" parses as 0 and "70000" is above the
  // range, so neither changes the port.
  SessionSettings s;
  if (const char* port = std::getenv("TORVA_NET_PORT")) {
    const long p = std::strtol(port, nullptr, 10);
    if (p > 0 && p < 65536) s.discoveryPort = uint16_t(p);
  }
  if (const char* list = std::getenv("TORVA_NET_BROADCAST")) {
    std::vector<std::string> addresses;
    std::istringstream in(list);
    // Empty items are skipped, so "a,,b" gives a and b.
    for (std::string a; std::getline(in, a, ',');)
      if (!a.empty()) addresses.push_back(a);
    if (!addresses.empty()) s.broadcastAddresses = std::move(addresses); // an empty list keeps the defaults
  }
  return s;
}

std::vector<SessionConnection> listSessionConnections() { return {{"TCP/IP (LAN)"}}; }

// ---- The session ----------------------------------------------------------------

namespace {

// Past either inbox limit deliver() discards the new message and keeps the older ones.
constexpr size_t kMaxInboxMessages = 65536;
constexpr size_t kMaxInboxBytes = 16u << 20;
constexpr size_t kMaxQueuedBytes = 8u << 20; // unsent bytes of one link
constexpr size_t kPlainQueueLimit = 256u << 10; // past this, plain messages are dropped
constexpr size_t kMaxPendingBytes = 64u << 10;  // buffered from a link not yet admitted
// The 16 above the peer limit leave room for links that have not been admitted yet.
constexpr size_t kMaxLinks = kMaxPeers + 16;
// The longest sleep of the I/O thread, and so the longest tick() waits for its time checks on a
// quiet session.
constexpr int kPollMs = 100;
constexpr int kFlushMs = 300;

// A joiner goes from joining to joined. When its host goes it becomes hosting, or migrating and
// then joined again under the new host. A failure on the way leads to lost, where the thread still
// runs and received messages can still be read; shutDown() leads back to closed.
enum class Role { closed, joining, hosting, joined, migrating, lost };

// The port is the one the peer listens on, not that of its link to the host: the others connect
// there if this peer takes over.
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

// System messages have 0 in both from and to; no player has the id 0.
struct Inbound {
  uint32_t from = 0, to = 0;
  std::vector<uint8_t> data;
};

// One TCP connection.
struct Link {
  int fd = -1;
  uint32_t peer = 0;     // the peer at the other end once admitted
  bool upstream = false; // this program's link to the host
  bool connecting = false;
  // Losing a link only sets this mark. The link stays in the list, with its descriptor open, until
  // removeDeadLinks(), because callers may be walking the list or holding a reference.
  bool dead = false;
  uint32_t ip = 0;       // the remote address, host byte order
  std::vector<uint8_t> in;
  std::deque<std::vector<uint8_t>> out;
  // Bytes of the front frame already sent. outBytes counts whole frames, so a partly sent one
  // weighs in full until it is finished.
  size_t outOffset = 0;
  size_t outBytes = 0;
  uint32_t opened = 0, lastRecv = 0, lastSend = 0;
};

uint32_t now() { return platform::milliseconds(); }
// The signed difference keeps this right across a wrap of the millisecond counter.
bool elapsed(uint32_t since, int ms) { return int(now() - since) >= ms; }

// Small frames go out at once instead of being held back to be joined with later ones.
void noDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A connection to the address, made within the time limit; -1 on failure.
int connectTo(const sockaddr_in& address, int limitMs) {
  const int fd = openSocket(SOCK_STREAM);
  if (fd < 0) return -1;
  // On a non-blocking socket EINPROGRESS is the normal start. The outcome is known once the socket
  // turns writable, and is then read from SO_ERROR.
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
  // Binding to port 0 lets the system choose, so the number has to be read back with getsockname.
  socklen_t size = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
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
  // The finder is built from the settings member, so settings must stay declared before it.
  explicit Impl(SessionSettings s) : settings(std::move(s)), finder(settings) {}

  SessionSettings settings;
  SessionFinder finder;

  // Guards the session's state between the program's calls and the I/O thread, which gives it up
  // while it polls.
  mutable std::mutex m;
  std::condition_variable changed;
  Role role = Role::closed;
  SessionInfo info;
  // lastId is the highest id handed out or heard of. Joiners follow it too, so that whichever of
  // them becomes host goes on from there.
  uint32_t self = 0, hostPeer = 0, lastId = 0;
  std::map<uint32_t, Peer> peers;
  std::map<uint32_t, Player> players;
  // Held by pointer so that a Link keeps its address when the vector grows or when it moves over
  // from adopted.
  std::vector<std::unique_ptr<Link>> links;
  // Links made while links may be walked; they join links at the next turn of the loop.
  std::vector<std::unique_ptr<Link>> adopted;
  std::set<uint32_t> awaitingRejoin; // as the new host: peers not yet back
  // Holds the moment the migration began, not its end; tick() adds connectMs to it.
  uint32_t deadline = 0;             // of the migration under way
  int listenFd = -1, discoveryFd = -1, wakeFd = -1;
  uint16_t listenPort = 0;
  std::deque<Inbound> inbox;
  size_t inboxBytes = 0;
  uint32_t requestSeq = 0;
  // An entry stands at 0 while the request is open. The host's playerAdded puts the new id in; a
  // refusal erases the entry, and that is how createPlayer() tells the two apart.
  std::map<uint32_t, uint32_t> answers; // request -> new player id (0: refused)
  bool stopping = false;
  std::thread io;

  // ---- Opening and closing ----

  bool startThread() {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) return false;
    stopping = false;
    io = std::thread([this] { run(); });
    return true;
  }

  // Adds to the eventfd counter, which ends the poll in run(), so frames just queued need not wait
  // for the poll to time out.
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
      // The thread needs the lock to leave its loop and to flush, so joining it with the lock held
      // would never end.
      lock.unlock();
      io.join();
      lock.lock();
    }
    // If the thread never started, a link made by join() is still in adopted; merging first gets
    // its descriptor closed as well.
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
    // Messages the program has not read by now are discarded.
    inbox.clear();
    inboxBytes = 0;
    answers.clear();
    changed.notify_all();
  }

  // The reference stays good after mergeLinks(), which moves the pointer and not the Link.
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

  // Looks in adopted too, because a link just made by join() or hostLeft() is there until the next
  // turn. The dead link to a former host is passed over.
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

  // Queues a frame; false when the link is too far behind.
  bool queue(Link& l, std::vector<uint8_t> frame, size_t limit = kMaxQueuedBytes) {
    // With 250 KiB waiting, a 10 KiB plain frame exceeds the 256 KiB limit and is turned away,
    // while the default limit of 8 MiB still has room for a guaranteed one.
    if (l.dead || l.outBytes + frame.size() > limit) return false;
    l.outBytes += frame.size();
    l.out.push_back(std::move(frame));
    return true;
  }

  // A relayed frame the link cannot take ends the link: that peer cannot keep up.
  void queueOrDrop(Link& l, std::vector<uint8_t> frame) {
    if (!queue(l, std::move(frame))) lose(l);
  }

  // An exceptPeer of 0 leaves nobody out, since admitted links have a peer id above 0. A link that
  // overflows here is lost, which can call this method again for the frames about its removal; the
  // dead mark keeps that from repeating for the same link.
  void toAdmitted(const std::vector<uint8_t>& frame, uint32_t exceptPeer = 0) {
    for (auto& l : links)
      if (l->peer && !l->upstream && !l->dead && l->peer != exceptPeer) queueOrDrop(*l, frame);
  }

  void flushLink(Link& l) {
    while (!l.out.empty() && !l.dead) {
      const std::vector<uint8_t>& f = l.out.front();
      // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising
      // SIGPIPE, which would end the program.
      const ssize_t n = ::send(l.fd, f.data() + l.outOffset, f.size() - l.outOffset, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) lose(l);
        return;
      }
      l.lastSend = now();
      // The system may take part of a frame: of 1000 bytes it takes 600, the offset becomes 600,
      // and the next send offers the other 400.
      l.outOffset += size_t(n);
      if (l.outOffset == f.size()) {
        l.outBytes -= f.size();
        l.out.pop_front();
        l.outOffset = 0;
      }
    }
  }

  // ---- The queue of received messages ----

  void deliver(uint32_t from, uint32_t to, std::vector<uint8_t> data) {
    if (inbox.size() >= kMaxInboxMessages || inboxBytes + data.size() > kMaxInboxBytes) return;
    inboxBytes += data.size();
    inbox.push_back({from, to, std::move(data)});
  }

  void deliverSystem(uint32_t code, uint32_t player, const std::string& name = {}) {
    deliver(0, 0, systemData(code, player, name));
  }

  // A player message to every player of this program it is meant for.
  void deliverToLocal(uint32_t from, uint32_t to, const uint8_t* data, size_t size) {
    for (auto& [id, p] : players) {
      // With a target, just that player gets the message, even when it is the sender. With to at
      // 0, every local player but the sender does: if 5 and 6 are local, a message from 5 to 0
      // reaches 6.
      if (p.owner != self || (to ? id != to : id == from)) continue;
      deliver(from, id, std::vector<uint8_t>(data, data + size));
    }
  }

  // ---- Peers and players ----

  uint32_t newId() {
    // Peers and players share one range of ids. 0 means nobody or everybody in the frames and
    // 0xFFFFFFFF is kept out as well; after a wrap, ids still in use are skipped.
    while (++lastId == 0 || lastId == 0xFFFFFFFFu || peers.count(lastId) || players.count(lastId)) {}
    return lastId;
  }

  void noteId(uint32_t id) { lastId = std::max(lastId, id); }

  bool addPlayer(uint32_t id, uint32_t owner, std::string name, bool announce) {
    // The owner must already be a known peer, so peers have to be entered before their players.
    if (id == 0 || players.count(id) || peers.count(id) || players.size() >= kMaxPlayers || !peers.count(owner))
      return false;
    noteId(id);
    // The program hears of other peers' players by message; its own it knows from its call to
    // createPlayer().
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
    // The ids are collected first because removePlayer() erases from the map being walked.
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

  // The joiner's side of a peer leaving: the same removal, but no frames, since telling the others
  // is the host's task.
  void removePeerLocally(uint32_t peer) {
    std::vector<uint32_t> gone;
    for (auto& [id, p] : players)
      if (p.owner == peer) gone.push_back(id);
    for (uint32_t id : gone) removePlayer(id, true);
    peers.erase(peer);
  }

  // The fields must stay in the order welcome() reads them. The new peer has to be in peers
  // already, as it looks for itself in the list.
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
    // Marked before anything else: the calls below can come back to this link, and the check above
    // then stops them.
    l.dead = true;
    if (l.upstream) {
      // join() is waiting for this change and closes the session itself, so no system message is
      // queued.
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
    // The links are marked directly instead of through lose(), which would act on each loss again.
    for (auto& l : links) l->dead = true;
    deliverSystem(kSessionLost, 0);
    changed.notify_all();
  }

  // The host has gone: the lowest remaining id takes over.
  void hostLeft() {
    removePeerLocally(hostPeer);
    // The map is ordered, so its first key is the lowest id, and peers with the same list agree
    // without exchanging a word. If host 1 leaves 2, 3 and 4 behind, 2 takes over and the others
    // connect to it.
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
    // Without a known address there is nowhere to connect to, and the session is lost.
    const int fd = p.ip ? openSocket(SOCK_STREAM) : -1;
    if (fd < 0 || (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
      if (fd >= 0) ::close(fd);
      sessionLost();
      return;
    }
    hostPeer = next;
    role = Role::migrating;
    // This can run while links is being walked, so the new link goes through adopted.
    Link& l = addLink(fd, p.ip, true, true);
    // Queued while the connection is still being made; run() flushes the link only once
    // finishConnect() has cleared connecting. The players go along so that the new host can add
    // those it had not heard of.
    Writer w(Frame::rejoin);
    w.u32(kStreamMagic).u16(kProtocolVersion).bytes(info.instance.data(), info.instance.size());
    w.u32(self).u16(listenPort);
    std::vector<const Player*> own;
    for (auto& [id, pl] : players)
      if (pl.owner == self) own.push_back(&pl);
    w.u16(uint16_t(own.size()));
    for (const Player* pl : own) w.u32(pl->id).name(pl->name);
    queue(l, w.finish());
  }

  void becomeHost() {
    role = Role::hosting;
    hostPeer = self;
    // Each remaining peer has connectMs to come back, after which tick() removes it together with
    // its players.
    for (auto& [id, p] : peers)
      if (id != self) awaitingRejoin.insert(id);
    // On failure this stays -1, which poll passes over: the session goes on but does not answer
    // queries.
    if (discoveryFd < 0) discoveryFd = openDiscoveryResponder(settings.discoveryPort);
    deliverSystem(kBecameHost, self);
    changed.notify_all();
  }

  // ---- Received frames ----

  void handle(Link& l, const FrameView& f) {
    // Any complete frame counts as a sign of life, pings included.
    l.lastRecv = now();
    if (f.kind == Frame::ping) return;
    if (l.upstream) return fromHost(l, f);
    if (role != Role::hosting) return;
    if (!l.peer) return admit(l, f);
    fromPeer(l, f);
  }

  bool sessionMatches(Reader& r) {
    // The whole header is read before anything is judged, so the caller's next read starts at the
    // right place.
    const uint32_t magic = r.u32();
    const uint16_t version = r.u16();
    SessionInstance instance;
    r.bytes(instance.data(), instance.size());
    return r.ok() && magic == kStreamMagic && version == kProtocolVersion && instance == info.instance;
  }

  void refuse(Link& l) {
    queue(l, Writer(Frame::refuse).u8(0).finish());
    // Sent right away: a dead link is no longer flushed and is closed at the end of the turn.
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
      // The others are told before l.peer is set, which keeps this frame from the newcomer; it
      // finds itself in the welcome instead.
      toAdmitted(Writer(Frame::peerAdded).u32(id).u32(l.ip).u16(port).finish());
      l.peer = id;
      queue(l, welcomeFrame(id));
      return;
    }
    if (f.kind != Frame::rejoin) return refuse(l);
    const bool matches = sessionMatches(r);
    const uint32_t id = r.u32();
    const uint16_t port = r.u16();
    const uint16_t count = r.u16();
    std::vector<Player> own;
    // The check of r.ok() ends the loop early when the count promises more players than the frame
    // holds.
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
      const uint32_t pid = r.u32();
      own.push_back({pid, id, r.name()});
    }
    // Only a peer listed when this program took over, and not yet back, may claim its id. A second
    // rejoin with the same id is refused.
    if (!matches || !r.atEnd() || !awaitingRejoin.count(id)) return refuse(l);
    awaitingRejoin.erase(id);
    peers[id] = {id, l.ip, port};
    l.peer = id;
    std::vector<const Player*> added;
    for (Player& p : own) {
      auto known = players.find(p.id);
      if (known != players.end()) continue;
      // The pointers stay good while more players are added, as std::map does not move its
      // entries.
      if (addPlayer(p.id, id, p.name, true)) added.push_back(&players[p.id]);
    }
    queue(l, welcomeFrame(id));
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
        queue(l, Writer(Frame::createRefused).u32(request).finish());
        return;
      }
      const uint32_t id = newId();
      if (!addPlayer(id, l.peer, name, true)) return;
      // The frame goes to every admitted peer, the one that asked included. That one knows its
      // answer by the request number and by being the owner.
      const std::vector<uint8_t> added = playerAddedFrame(players[id], request);
      toAdmitted(added);
      return;
    }
    case Frame::destroyPlayer: {
      const uint32_t id = r.u32();
      auto p = players.find(id);
      // A peer may remove its own players and no others.
      if (!r.atEnd() || p == players.end() || p->second.owner != l.peer) return;
      removePlayer(id, true);
      // The sender is left out because it erased the player before asking.
      toAdmitted(Writer(Frame::playerRemoved).u32(id).finish(), l.peer);
      return;
    }
    case Frame::message: {
      const uint32_t from = r.u32(), to = r.u32();
      const uint8_t flags = r.u8();
      size_t size = 0;
      const uint8_t* data = r.rest(size);
      auto sender = players.find(from);
      // The sending player must belong to the peer at the end of this link, so one peer cannot
      // speak for another's players.
      if (!r.ok() || sender == players.end() || sender->second.owner != l.peer || size > kMaxMessageBytes)
        return;
      route(from, to, flags, data, size, l.peer);
      return;
    }
    default:
      return; // nothing else is a peer's to say
    }
  }

  // As host: a message on to the players it is for, except those of its sender.
  void route(uint32_t from, uint32_t to, uint8_t flags, const uint8_t* data, size_t size, uint32_t senderPeer) {
    std::vector<uint8_t> frame;
    auto relay = [&](Link& l) {
      // Built when the first link needs it and then copied for each, so a message that stays on
      // this machine costs no frame.
      if (frame.empty()) frame = Writer(Frame::message).u32(from).u32(to).u8(flags).bytes(data, size).finish();
      // Bit 0 marks a guaranteed message: a link with no room for it is ended. A plain message is
      // dropped for that link alone.
      if (flags & 1) queueOrDrop(l, frame);
      else queue(l, frame, kPlainQueueLimit);
    };
    if (to == 0) {
      deliverToLocal(from, 0, data, size);
      for (auto& l : links)
        if (l->peer && !l->upstream && !l->dead && l->peer != senderPeer) relay(*l);
      return;
    }
    auto target = players.find(to);
    // A target owned by the sending peer needs nothing here: NetSession::send() has already
    // delivered to it on that machine.
    if (target == players.end() || target->second.owner == senderPeer) return;
    if (target->second.owner == self) return deliverToLocal(from, to, data, size);
    if (Link* l = linkOf(target->second.owner)) relay(*l);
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
      // The host's departure is noticed by the loss of its link, which starts the migration, so it
      // is not taken from a frame.
      if (r.atEnd() && id != self && id != hostPeer) removePeerLocally(id);
      return;
    }
    case Frame::playerAdded: {
      const uint32_t id = r.u32(), owner = r.u32(), request = r.u32();
      std::string name = r.name();
      if (!r.atEnd()) return;
      // Players added without a request carry the number 0, which createPlayer() never has waiting
      // short of a wrap of its counter.
      if (addPlayer(id, owner, std::move(name), true) && owner == self && answers.count(request)) {
        answers[request] = id;
        changed.notify_all();
      }
      return;
    }
    case Frame::createRefused: {
      const uint32_t request = r.u32();
      if (r.atEnd() && answers.count(request)) {
        // Erasing the entry tells the waiting createPlayer() that it was refused.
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
      // The flags are read to get past them; they matter to the host's queues and not to local
      // delivery.
      r.u8();
      size_t size = 0;
      const uint8_t* data = r.rest(size);
      auto sender = players.find(from);
      // Messages from this program's own players were delivered locally when they were sent.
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
    // Everything is read into new maps and checked as a whole before the session changes, so a
    // malformed welcome costs the link but leaves the lists as they were.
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
    // Replaced before the players are added, because addPlayer() turns away a player whose owner
    // is unknown.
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

  void readLink(Link& l) {
    uint8_t buffer[64 * 1024];
    for (;;) {
      const ssize_t n = recv(l.fd, buffer, sizeof buffer, 0);
      if (n == 0) return lose(l);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) lose(l);
        break;
      }
      l.in.insert(l.in.end(), buffer, buffer + n);
      // Limits what a link can make this program hold before it is admitted, as its frames may
      // have to wait unparsed.
      if (!l.upstream && !l.peer && l.in.size() > kMaxPendingBytes) return lose(l);
      // A short read most likely emptied the socket. If more arrives, the next poll reports it.
      if (size_t(n) < sizeof buffer) break;
    }
    parseLink(l);
  }

  void parseLink(Link& l) {
    // A link not yet admitted waits while this program is not (yet) the host.
    if (!l.upstream && !l.peer && role != Role::hosting) return;
    size_t offset = 0;
    FrameView f;
    // Handling a frame can end the link, so this is checked before each one.
    while (!l.dead) {
      const Split s = nextFrame(l.in, offset, f);
      if (s == Split::incomplete) break;
      if (s == Split::invalid) {
        lose(l);
        break;
      }
      handle(l, f);
      if (!l.upstream && !l.peer && role != Role::hosting) break;
    }
    // Handled frames are cut off together after the loop; an incomplete one stays at the front for
    // the next read.
    if (!l.dead) l.in.erase(l.in.begin(), l.in.begin() + std::ptrdiff_t(offset));
  }

  void acceptLinks() {
    for (;;) {
      sockaddr_in a{};
      socklen_t size = sizeof a;
      // The flags are given here because an accepted socket does not inherit non-blocking mode on
      // Linux, and readLink() depends on it.
      const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&a), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // The connection is accepted and closed rather than left waiting, which would make every
      // poll return at once.
      if (links.size() >= kMaxLinks || role == Role::lost) {
        ::close(fd);
        continue;
      }
      noDelay(fd);
      addLink(fd, ntohl(a.sin_addr.s_addr), false);
    }
  }

  void finishConnect(Link& l) {
    int error = 0;
    socklen_t size = sizeof error;
    // A writable socket may also mean a failed connect; SO_ERROR tells which.
    if (getsockopt(l.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return lose(l);
    l.connecting = false;
    noDelay(l.fd);
  }

  void tick() {
    for (auto& l : links) {
      if (l->dead) continue;
      const bool live = l->upstream || l->peer;
      if (!live) {
        // A link not yet admitted has no peer to remove, so marking it is enough.
        if (elapsed(l->opened, settings.connectMs)) l->dead = true;
        continue;
      }
      if (l->connecting) {
        if (elapsed(l->opened, settings.connectMs)) lose(*l);
        continue;
      }
      // A quiet peer is heard through its pings, so timeoutMs has to be well above keepAliveMs.
      if (elapsed(l->lastRecv, settings.timeoutMs)) {
        lose(*l);
        continue;
      }
      // With frames still queued no ping is needed: they serve as the sign of life once they go
      // out.
      if (l->out.empty() && elapsed(l->lastSend, settings.keepAliveMs)) queue(*l, Writer(Frame::ping).finish());
    }
    if (role == Role::migrating && elapsed(deadline, settings.connectMs)) sessionLost();
    if (role == Role::hosting && !awaitingRejoin.empty() && elapsed(deadline, settings.connectMs)) {
      // A copy, because removePeerAsHost() erases from awaitingRejoin.
      const std::set<uint32_t> missing = awaitingRejoin;
      for (uint32_t peer : missing) removePeerAsHost(peer);
    }
    // Links held back while this program was not the host are heard now.
    if (role == Role::hosting)
      for (auto& l : links)
        if (!l->dead && !l->upstream && !l->peer && !l->in.empty()) parseLink(*l);
  }

  void removeDeadLinks() {
    // While the thread runs, links are destroyed here alone, at the end of a turn when the
    // pointers in polled are no longer used.
    std::erase_if(links, [](const std::unique_ptr<Link>& l) {
      if (l->dead) ::close(l->fd);
      return l->dead;
    });
  }

  void run() {
    std::unique_lock lock(m);
    std::vector<pollfd> fds;
    std::vector<Link*> polled;
    while (!stopping) {
      mergeLinks();
      // These three entries are fixed, so polled[i] belongs to fds[i + 3]. A descriptor of -1
      // holds its place, and poll ignores it.
      fds.assign({{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0},
                  {role == Role::hosting ? discoveryFd : -1, POLLIN, 0}});
      polled.clear();
      for (auto& l : links) {
        short events = short(l->connecting ? POLLOUT : POLLIN);
        // Asked for only with data waiting: an idle socket is nearly always writable and would end
        // every poll at once.
        if (!l->out.empty()) events |= POLLOUT;
        fds.push_back({l->fd, events, 0});
        polled.push_back(l.get());
      }
      // Released so that the program's calls can go on during the wait. They may add to adopted or
      // queue frames, but they do not remove links, so the pointers in polled stay good.
      lock.unlock();
      poll(fds.data(), nfds_t(fds.size()), kPollMs);
      lock.lock();
      if (stopping) break;
      if (fds[0].revents) {
        uint64_t count;
        // Reading resets the counter; otherwise the next poll would return at once.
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
        // A frame handled earlier in this turn may have ended this link.
        if (l.dead || !got) continue;
        if (l.connecting) {
          if (got & (POLLOUT | POLLERR | POLLHUP)) finishConnect(l);
          continue;
        }
        // Errors and hang-ups go to the read as well, where recv reports them and the link is
        // lost.
        if (got & (POLLIN | POLLERR | POLLHUP)) readLink(l);
      }
      // Frames queued in this turn go out now, without another poll to learn that the socket is
      // writable.
      for (auto& l : links)
        if (!l->connecting) flushLink(*l);
      tick();
      removeDeadLinks();
    }
    // Links made in the last turn may already hold frames to send.
    mergeLinks();
    flushAll(lock);
  }

  // On closing: what is queued still goes out, for a short while.
  void flushAll(std::unique_lock<std::mutex>& lock) {
    const uint32_t start = now();
    for (;;) {
      std::vector<pollfd> fds;
      for (auto& l : links)
        if (!l->dead && !l->connecting && !l->out.empty()) fds.push_back({l->fd, POLLOUT, 0});
      // Ends when nothing is left to send or after kFlushMs, so a peer that stopped reading cannot
      // hold up closing for long.
      if (fds.empty() || elapsed(start, kFlushMs)) return;
      lock.unlock();
      poll(fds.data(), nfds_t(fds.size()), 20);
      lock.lock();
      for (auto& l : links)
        if (!l->connecting) flushLink(*l);
    }
  }
};

// The instance is copied whole between the two types, here and in the finder.
static_assert(sizeof(SessionAnswer::instance) == sizeof(SessionInstance));

NetSession::NetSession(SessionSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

// The thread has to be joined before Impl goes: destroying a joinable std::thread ends the
// program.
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
    // No thread has been started yet, so this just closes what was opened and resets the state.
    s.shutDown(lock);
    return false;
  }
  s.info = {randomInstance(), name.substr(0, kMaxNameBytes)};
  // Ids start from 0 in a closed session, so the host becomes peer 1 and the first id given out
  // after it is 2.
  s.self = s.hostPeer = s.newId();
  // The host does not know which of its addresses the others use, so 0 stands here and each joiner
  // fills in the one it connected to.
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
  // A joiner listens too, as it may become the host later; the hello carries this port to the
  // others.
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
  // Queued before the thread starts, so the first turn sends it.
  s.queue(l, w.finish());
  s.role = Role::joining;
  if (!s.startThread()) {
    s.shutDown(lock);
    return false;
  }
  // The wait gives up the lock, which lets the thread take the welcome. It ends when role becomes
  // joined or lost; after a timeout it is still joining, and that counts as failure below.
  s.changed.wait_for(lock, std::chrono::milliseconds(s.settings.connectMs),
                     [&] { return s.role != Role::joining; });
  if (s.role != Role::joined) {
    s.shutDown(lock);
    return false;
  }
  return true;
}

// A lost session has to be closed here as well before another can be opened.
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
  // The list is copied so that the callback runs without the lock and may itself call the session;
  // the mutex cannot be taken twice by one thread.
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
  const std::string cut = name.substr(0, kMaxNameBytes);
  if (s.role == Role::hosting) {
    if (s.players.size() >= kMaxPlayers) return false;
    id = s.newId();
    // Not announced: the caller gets the id as the result.
    s.addPlayer(id, s.self, cut, false);
    s.toAdmitted(s.playerAddedFrame(s.players[id], 0));
    s.wake();
    return true;
  }
  Link* up = s.role == Role::joined ? s.upstreamLink() : nullptr;
  if (!up) return false;
  const uint32_t request = ++s.requestSeq;
  // Entered before the request goes out, because fromHost() ignores answers to requests that are
  // not listed.
  s.answers[request] = 0;
  if (!s.queue(*up, Writer(Frame::createPlayer).u32(request).name(cut).finish())) {
    s.answers.erase(request);
    return false;
  }
  s.wake();
  // Ends with an id, with a refusal, when this program is no longer joined to a host, or when the
  // time is up.
  s.changed.wait_for(lock, std::chrono::milliseconds(s.settings.connectMs), [&] {
    auto a = s.answers.find(request);
    return a == s.answers.end() || a->second != 0 || s.role != Role::joined;
  });
  auto a = s.answers.find(request);
  id = a != s.answers.end() ? a->second : 0;
  if (a != s.answers.end()) s.answers.erase(a);
  // The player may have been removed again before this call got the lock back, hence the second
  // check.
  return id != 0 && s.players.count(id);
}

bool NetSession::destroyPlayer(uint32_t id) {
  std::lock_guard lock(impl_->m);
  Impl& s = *impl_;
  auto p = s.players.find(id);
  if (p == s.players.end() || p->second.owner != s.self) return false;
  // Erased without a system message, since the program asked for it.
  s.players.erase(p);
  if (s.role == Role::hosting) s.toAdmitted(Writer(Frame::playerRemoved).u32(id).finish());
  else if (Link* up = s.upstreamLink(); up && s.role == Role::joined)
    s.queue(*up, Writer(Frame::destroyPlayer).u32(id).finish());
  s.wake();
  return true;
}

bool NetSession::send(uint32_t from, uint32_t to, bool guaranteed, const void* data, size_t size) {
  std::lock_guard lock(impl_->m);
  Impl& s = *impl_;
  if (s.role != Role::hosting && s.role != Role::joined) return false;
  auto sender = s.players.find(from);
  if (sender == s.players.end() || sender->second.owner != s.self || size > kMaxMessageBytes) return false;
  if (to != 0 && !s.players.count(to)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint8_t flags = guaranteed ? 1 : 0;
  if (s.role == Role::hosting) {
    s.route(from, to, flags, bytes, size, s.self);
    // route() passes over targets owned by the sending peer, here the host itself, so a message
    // between two local players is delivered at this point. For to at 0, route() has served the
    // local players already.
    if (to != 0 && s.players[to].owner == s.self) s.deliverToLocal(from, to, bytes, size);
    s.wake();
    return true;
  }
  // Local players are served directly, because the host does not send a message back to the peer
  // it came from.
  if (to == 0 || s.players[to].owner == s.self) s.deliverToLocal(from, to, bytes, size);
  if (to != 0 && s.players[to].owner == s.self) return true;
  Link* up = s.upstreamLink();
  std::vector<uint8_t> frame = Writer(Frame::message).u32(from).u32(to).u8(flags).bytes(bytes, size).finish();
  const bool queued = up && s.queue(*up, std::move(frame), guaranteed ? kMaxQueuedBytes : kPlainQueueLimit);
  s.wake();
  // A plain message dropped for a full queue still counts as sent; a guaranteed one reports
  // failure.
  return queued || (!guaranteed && up);
}

ReceiveResult NetSession::receive(uint32_t& from, uint32_t& to, void* buffer, size_t& size) {
  std::lock_guard lock(impl_->m);
  Impl& s = *impl_;
  // A lost session can still be read, so the program gets the remaining messages and the notice of
  // the loss.
  if (s.role == Role::closed) return ReceiveResult::noSession;
  if (s.inbox.empty()) return ReceiveResult::empty;
  const Inbound& next = s.inbox.front();
  if (next.data.size() > size) {
    // The message stays in the queue and size tells the room it needs, so the caller can try again
    // with a larger buffer.
    size = next.data.size();
    return ReceiveResult::bufferTooSmall;
  }
  from = next.from;
  to = next.to;
  size = next.data.size();
  // An empty message copies nothing, so buffer may then be null.
  if (size) std::memcpy(buffer, next.data.data(), size);
  s.inboxBytes -= size;
  s.inbox.pop_front();
  return ReceiveResult::message;
}

} // namespace platform
