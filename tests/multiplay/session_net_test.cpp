// The LAN session layer with two to four sessions in this process on loopback:
// finding and joining, player ids, messages to one player and to all, leaving,
// host migration, a lost session, and frames and datagrams from a peer that
// does not keep to the protocol.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/session_discovery.h"
#include "platform/session_wire.h"
#include "tests/multiplay/net_test_support.h"

namespace {

using namespace net_test;
using platform::NetSession;

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A host and joiners, each with one player.
class SessionGroup : public ::testing::Test {
protected:
  // Session 0 hosts and the others join one after another, so a test can count on the order of
  // joining. Players are made only after everyone is in, which gives each session count - 1
  // arrival notices; reading them here lets a test start with those out of its inbox.
  void open(int count, const std::string& name) {
    for (int i = 0; i < count; ++i) sessions.push_back(std::make_unique<NetSession>(settings()));
    ASSERT_TRUE(sessions[0]->host(name));
    for (int i = 1; i < count; ++i) ASSERT_TRUE(joinByName(*sessions[size_t(i)], name)) << "joiner " << i;
    for (int i = 0; i < count; ++i) {
      uint32_t id = 0;
      ASSERT_TRUE(sessions[size_t(i)]->createPlayer("player " + std::to_string(i), id));
      players.push_back(id);
    }
    // Everyone hears of everyone else's player.
    for (int i = 0; i < count; ++i)
      for (int n = 0; n < count - 1; ++n)
        ASSERT_TRUE(systemMessage(*sessions[size_t(i)], platform::kPlayerCreated)) << i;
  }

  NetSession& at(int i) { return *sessions[size_t(i)]; }

  std::vector<std::unique_ptr<NetSession>> sessions;
  // players[i] is the id of the player that sessions[i] created.
  std::vector<uint32_t> players;
};

TEST_F(SessionGroup, JoinersFindTheHostAndAllSeeEveryPlayerWithItsOwnId) {
  open(3, "three of us");
  EXPECT_TRUE(at(0).isHost());
  EXPECT_FALSE(at(1).isHost());
  // Three player ids and three program ids must make six distinct values; any clash would shrink
  // the set. Zero has to stay free because it marks system messages as a sender and everyone as a
  // receiver.
  std::set<uint32_t> distinct(players.begin(), players.end());
  distinct.insert({at(0).selfId(), at(1).selfId(), at(2).selfId()});
  EXPECT_EQ(distinct.size(), 6u) << "players and programs have ids of one space";
  EXPECT_EQ(distinct.count(0), 0u);
  for (int i = 0; i < 3; ++i) {
    std::vector<std::pair<uint32_t, std::string>> listed;
    ASSERT_TRUE(at(i).enumeratePlayers([&](uint32_t id, const std::string& n) { listed.emplace_back(id, n); }));
    // The comparison includes the order, so each program must list the players in the order they
    // were created.
    EXPECT_EQ(listed, (std::vector<std::pair<uint32_t, std::string>>{
                          {players[0], "player 0"}, {players[1], "player 1"}, {players[2], "player 2"}}));
  }
}

TEST_F(SessionGroup, MessagesReachOnePlayerOrEveryPlayerButTheSender) {
  open(3, "messages");
  // A second player on the second program.
  uint32_t extra = 0;
  // This puts one more arrival notice into the inboxes of the host and the third program, which is
  // why the reads below skip messages with from == 0. The second program gets no notice of its own
  // player.
  ASSERT_TRUE(at(1).createPlayer("extra", extra));

  const std::vector<uint8_t> direct = playerMessage(players[1], players[2], 7, "to you");
  ASSERT_TRUE(at(1).send(players[1], players[2], true, direct.data(), direct.size()));
  std::optional<Received> got = receiveWithin(at(2));
  while (got && got->from == 0) got = receiveWithin(at(2)); // the extra player's arrival
  ASSERT_TRUE(got);
  EXPECT_EQ(got->from, players[1]);
  EXPECT_EQ(got->to, players[2]);
  EXPECT_EQ(got->data, direct);

  const std::vector<uint8_t> all = bytes("to everyone");
  // Receiver 0 addresses everyone, but what arrives carries the id of the receiving player in to,
  // as the host's check against players[0] shows.
  ASSERT_TRUE(at(2).send(players[2], 0, false, all.data(), all.size()));
  std::optional<Received> host = receiveWithin(at(0));
  while (host && host->from == 0) host = receiveWithin(at(0));
  ASSERT_TRUE(host);
  EXPECT_EQ(host->to, players[0]);
  EXPECT_EQ(host->data, all);
  // Each player of the second program receives its own copy.
  std::set<uint32_t> receivers;
  // The two copies may come in either order, so their receivers are gathered in a set. Two copies
  // for the same player would leave one entry and fail the comparison.
  for (int n = 0; n < 2; ++n) {
    std::optional<Received> r = receiveWithin(at(1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->from, players[2]);
    EXPECT_EQ(r->data, all);
    receivers.insert(r->to);
  }
  EXPECT_EQ(receivers, (std::set<uint32_t>{players[1], extra}));
  // Silence can only be shown by waiting it out, so a passing run spends the full 200 ms here.
  EXPECT_FALSE(receiveWithin(at(2), 200)) << "the sender hears nothing back";

  // Only a program's own players send; only known players receive.
  EXPECT_FALSE(at(0).send(players[1], 0, true, all.data(), all.size()));
  EXPECT_FALSE(at(0).send(players[0], 0x7777, true, all.data(), all.size()));
  // One byte over the limit: send must refuse the message as a whole, not shorten it.
  std::vector<uint8_t> huge(platform::session::kMaxMessageBytes + 1);
  EXPECT_FALSE(at(1).send(players[1], 0, true, huge.data(), huge.size()));
}

TEST_F(SessionGroup, AMessageTooLargeForTheBufferWaitsUntilTheBufferIsLarger) {
  open(2, "buffers");
  std::vector<uint8_t> big(5000, 'x');
  ASSERT_TRUE(at(0).send(players[0], players[1], true, big.data(), big.size()));
  uint32_t from = 0, to = 0;
  std::vector<uint8_t> small(100);
  size_t size = small.size();
  ASSERT_TRUE(eventually([&] {
    // size is both input and output, so the capacity is set again before each attempt; otherwise a
    // value left by the previous call would be taken for the size of the buffer.
    size = small.size();
    return at(1).receive(from, to, small.data(), size) == platform::ReceiveResult::bufferTooSmall;
  }));
  EXPECT_EQ(size, 5000u);
  // The refused read must not have consumed the message: receiveWithin starts with a larger buffer
  // and gets all 5000 bytes.
  std::optional<Received> got = receiveWithin(at(1));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, big);
}

TEST_F(SessionGroup, LeavingPlayersAndProgramsAreToldToTheOthers) {
  open(3, "leaving");
  ASSERT_TRUE(at(1).destroyPlayer(players[1]));
  EXPECT_FALSE(at(1).destroyPlayer(players[2])) << "another program's player";
  // Only the other two programs are asked; the one that destroyed its player already has the
  // answer from the call.
  for (int i : {0, 2}) {
    std::optional<Received> gone = systemMessage(at(i), platform::kPlayerDestroyed);
    ASSERT_TRUE(gone) << i;
    EXPECT_EQ(gone->player(), players[1]);
  }
  // Closing a session without destroying its player first must produce the same notice as
  // destroyPlayer did.
  at(2).close();
  for (int i : {0, 1}) {
    std::optional<Received> gone = systemMessage(at(i), platform::kPlayerDestroyed);
    ASSERT_TRUE(gone) << i;
    EXPECT_EQ(gone->player(), players[2]);
  }
  uint32_t from = 0, to = 0;
  size_t size = 0;
  // After close, the missing session is reported even for a null buffer of size zero.
  EXPECT_EQ(at(2).receive(from, to, nullptr, size), platform::ReceiveResult::noSession);
}

TEST_F(SessionGroup, WhenTheHostLeavesTheLowestRemainingIdHostsAndTheGameGoesOn) {
  open(3, "migrating");
  const uint32_t hostPlayer = players[0];
  at(0).close();
  // The first joiner has the lowest id left; it alone is told it hosts now.
  ASSERT_LT(at(1).selfId(), at(2).selfId());
  std::optional<Received> host = systemMessage(at(1), platform::kBecameHost);
  ASSERT_TRUE(host);
  EXPECT_TRUE(at(1).isHost());
  for (int i : {1, 2}) {
    std::vector<uint32_t> listed;
    // The host's player disappears from each remaining program in its own time, so the list is
    // polled. It is cleared on each attempt because enumeratePlayers appends through the callback.
    ASSERT_TRUE(eventually([&] {
      listed.clear();
      at(i).enumeratePlayers([&](uint32_t id, const std::string&) { listed.push_back(id); });
      return listed.size() == 2;
    }));
    EXPECT_EQ(listed, (std::vector<uint32_t>{players[1], players[2]})) << "without " << hostPlayer;
  }

  // Messages between the two that are left, through the new host (sent again
  // until the second joiner has reconnected).
  const std::vector<uint8_t> m = bytes("still here");
  EXPECT_TRUE(eventually(
      [&] {
        // The result is ignored because sending may fail until the link to the new host stands.
        // Repeats can leave extra copies in the inbox of at(1), which is harmless as nothing below
        // reads from it.
        at(2).send(players[2], 0, true, m.data(), m.size());
        std::optional<Received> got = receiveWithin(at(1), 50);
        return got && got->from == players[2] && got->data == m;
      },
      5000));

  // The new host answers queries: a newcomer finds and joins it.
  NetSession late(settings());
  ASSERT_TRUE(joinByName(late, "migrating"));
  uint32_t id = 0;
  ASSERT_TRUE(late.createPlayer("late", id));
  // systemMessage passes over notices still queued at this program from the migration, so the
  // arrival need not be the next message.
  std::optional<Received> arrived = systemMessage(at(2), platform::kPlayerCreated);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->player(), id);
  EXPECT_EQ(arrived->name(), "late");
  // A new host that started its count afresh could give out an id already in use; the id must be
  // above the last one the old host gave.
  EXPECT_GT(id, players[2]) << "the new host goes on counting";
}

TEST_F(SessionGroup, PlayerNamesAreCarriedWholeUpToTheirLimit) {
  open(2, "names");
  struct Case {
    // length is what createPlayer is given, carried is how much of it must come out in the notice
    // and in both player lists.
    size_t length, carried;
  };
  const Case cases[] = {
      {2000, 2000},
      {platform::kMaxPlayerNameBytes, platform::kMaxPlayerNameBytes},
      {platform::kMaxPlayerNameBytes + 10, platform::kMaxPlayerNameBytes},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each row uses another letter, a, b and c, so a name left over from an earlier row cannot
    // pass for this one.
    const std::string name(cases[i].length, char('a' + i));
    uint32_t id = 0;
    ASSERT_TRUE(at(1).createPlayer(name, id)) << "row " << i;
    std::optional<Received> created = systemMessage(at(0), platform::kPlayerCreated);
    ASSERT_TRUE(created) << "row " << i;
    EXPECT_EQ(created->player(), id) << "row " << i;
    EXPECT_EQ(created->name(), name.substr(0, cases[i].carried)) << "row " << i;
    // The creating program is checked too: its own list must hold the cut name, not the longer one
    // it asked for.
    for (int side : {0, 1}) {
      std::string listed;
      at(side).enumeratePlayers([&](uint32_t p, const std::string& n) { if (p == id) listed = n; });
      EXPECT_EQ(listed, name.substr(0, cases[i].carried)) << "row " << i << ", program " << side;
    }
  }
}

TEST_F(SessionGroup, TheLargestMessageTravelsWholeThroughTheHost) {
  open(3, "largest");
  std::vector<uint8_t> big(platform::kMaxSessionMessageBytes);
  // Marks one byte in every 997 with its offset divided by 1024, so pieces that are lost or
  // swapped show up. Offsets 997, 1994 and 2991 get the values 0, 1 and 2.
  for (size_t i = 0; i < big.size(); i += 997) big[i] = uint8_t(i >> 10);
  ASSERT_TRUE(at(1).send(players[1], players[2], true, big.data(), big.size()));
  std::optional<Received> got = receiveWithin(at(2), 20000);
  ASSERT_TRUE(got);
  // Compared inside EXPECT_TRUE so that a failure prints the received size and not the contents of
  // both vectors.
  EXPECT_TRUE(got->data == big) << "received " << got->data.size() << " bytes";
}

// ---- Back-pressure: nothing accepted is lost ------------------------------------------------

// A message that carries its place in a flood in its first four bytes.
std::vector<uint8_t> numbered(uint32_t i, size_t size) {
  // The remaining bytes are filled with i * 7 modulo 256, so damage past the number shows as well.
  // Message 300 starts with 2C 01 00 00 and is filled with 52. Sizes below 4 are raised to 4 to
  // hold the number.
  std::vector<uint8_t> m(std::max<size_t>(size, 4), uint8_t(i * 7));
  for (int b = 0; b < 4; ++b) m[size_t(b)] = uint8_t(i >> (8 * b));
  return m;
}

TEST(Backpressure, AFloodBeyondTheInboxArrivesWholeThenTheSendersLeave) {
  struct Case {
    const char* name;
    bool hostReceives;
    size_t messages, bytes; // the receiver's limits
    uint32_t count;
    size_t size;
  };
  // Each row runs into one limit and stays far from the other. By count, 400 messages of 4 bytes
  // are only 1600 bytes; by bytes, 80 messages of 3000 make 240000 against 32768, with room for
  // 65536 messages.
  const Case cases[] = {
      {"host, by count", true, 16, 16u << 20, 400, 4},
      {"host, by bytes", true, 65536, 32u << 10, 80, 3000},
      {"joiner, by count", false, 16, 16u << 20, 400, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SessionSettings small = settings();
    small.inboxMessages = c.messages;
    small.inboxBytes = c.bytes;
    // Only the receiving side gets the small inbox; the sender keeps the normal limits.
    NetSession host(c.hostReceives ? small : settings()), joiner(c.hostReceives ? settings() : small);
    ASSERT_TRUE(host.host(c.name));
    ASSERT_TRUE(joinByName(joiner, c.name));
    uint32_t hostPlayer = 0, joinerPlayer = 0;
    ASSERT_TRUE(host.createPlayer("host", hostPlayer));
    ASSERT_TRUE(joiner.createPlayer("joiner", joinerPlayer));
    // Takes the arrival notices out first, so that the inbox fills with the flood alone and the
    // numbered reads below start at message 0.
    ASSERT_TRUE(systemMessage(host, platform::kPlayerCreated));
    ASSERT_TRUE(systemMessage(joiner, platform::kPlayerCreated));
    NetSession& sender = c.hostReceives ? joiner : host;
    NetSession& receiver = c.hostReceives ? host : joiner;
    const uint32_t from = c.hostReceives ? joinerPlayer : hostPlayer;
    const uint32_t to = c.hostReceives ? hostPlayer : joinerPlayer;

    // The sender floods and leaves while the receiver reads nothing (its
    // leaving may wait until the receiver reads).
    std::atomic<uint32_t> accepted{0};
    // The thread is declared after the sessions and the counter it uses, so on an early return
    // from a failed assertion its destructor joins before they are destroyed.
    std::jthread flood([&] {
      for (uint32_t i = 0; i < c.count; ++i) {
        const std::vector<uint8_t> m = numbered(i, c.size);
        if (sender.send(from, to, true, m.data(), m.size())) ++accepted;
      }
      // Closing straight after the last send means the departure has to queue behind messages the
      // receiver has not read yet.
      sender.close();
    });
    // Waits for either limit to be reached without reading anything, so the checks below see a
    // full inbox.
    ASSERT_TRUE(eventually([&] {
      const NetSession::InboxUse use = receiver.inboxUse();
      return use.messages >= c.messages || use.bytes >= c.bytes;
    }));
    const NetSession::InboxUse use = receiver.inboxUse();
    EXPECT_LE(use.messages, c.messages) << "the queue stays within its limits";
    // The message that reaches the byte limit may go past it, but by less than its own size: with
    // 32768 and 3000 the use must stay below 35768.
    EXPECT_LT(use.bytes, c.bytes + c.size);

    for (uint32_t i = 0; i < c.count; ++i) {
      std::optional<Received> got = receiveWithin(receiver);
      ASSERT_TRUE(got) << "message " << i;
      ASSERT_EQ(got->from, from) << "message " << i;
      // Comparing with numbered(i) in sequence catches a lost, repeated or reordered message at
      // the first place it happens.
      ASSERT_EQ(got->data, numbered(i, c.size)) << "message " << i;
    }
    // Read with receiveWithin and not systemMessage, which would skip stray messages: the
    // departure must come directly after the last message of the flood.
    std::optional<Received> gone = receiveWithin(receiver);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->from, 0u);
    EXPECT_EQ(gone->code(), platform::kPlayerDestroyed);
    EXPECT_EQ(gone->player(), from);
    std::vector<uint32_t> listed;
    receiver.enumeratePlayers([&](uint32_t id, const std::string&) { listed.push_back(id); });
    EXPECT_EQ(listed, std::vector<uint32_t>{to});
    // Joined before accepted is read, so the count is final.
    flood.join();
    EXPECT_EQ(accepted, c.count);
  }
}

TEST(Backpressure, ARelayToASlowReceiverHoldsItsSenderBackAndNoOneElse) {
  platform::SessionSettings tight = settings(), slow = settings();
  // The host relays between fast and slowOne with link queues of 8 KiB, and slowOne stops at 64
  // messages. The flood of 3000 messages of 1000 bytes, about 3 MB, is far more than these hold.
  tight.linkQueueBytes = 8u << 10;
  slow.inboxMessages = 64;
  NetSession host(tight), fast(tight), slowOne(slow), other(settings());
  ASSERT_TRUE(host.host("relay"));
  for (NetSession* s : {&fast, &slowOne, &other}) ASSERT_TRUE(joinByName(*s, "relay"));
  uint32_t hostPlayer = 0, fastPlayer = 0, slowPlayer = 0, otherPlayer = 0;
  ASSERT_TRUE(host.createPlayer("host", hostPlayer));
  ASSERT_TRUE(fast.createPlayer("fast", fastPlayer));
  ASSERT_TRUE(slowOne.createPlayer("slow", slowPlayer));
  ASSERT_TRUE(other.createPlayer("other", otherPlayer));
  // Only host and slowOne are emptied of their three arrival notices, since only their inboxes are
  // read or measured later.
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(systemMessage(host, platform::kPlayerCreated));
    ASSERT_TRUE(systemMessage(slowOne, platform::kPlayerCreated));
  }

  constexpr uint32_t kCount = 3000;
  std::atomic<uint32_t> accepted{0};
  std::jthread flood([&] {
    for (uint32_t i = 0; i < kCount; ++i) {
      const std::vector<uint8_t> m = numbered(i, 1000);
      if (fast.send(fastPlayer, slowPlayer, true, m.data(), m.size())) ++accepted;
    }
  });
  // The inbox of slowOne must be full before other speaks, or the message could slip through
  // before the relay is held up.
  ASSERT_TRUE(eventually([&] { return slowOne.inboxUse().messages >= 64; }));
  // The host still hears the others while it holds the flood back.
  const std::vector<uint8_t> hi = bytes("meanwhile");
  ASSERT_TRUE(other.send(otherPlayer, hostPlayer, true, hi.data(), hi.size()));
  std::optional<Received> heard = receiveWithin(host);
  while (heard && heard->from == 0) heard = receiveWithin(host);
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->data, hi);

  // Only now does slowOne read, and every message must come out in order although most were sent
  // while it was not reading.
  for (uint32_t i = 0; i < kCount; ++i) {
    std::optional<Received> got = receiveWithin(slowOne);
    ASSERT_TRUE(got) << "message " << i;
    ASSERT_EQ(got->data, numbered(i, 1000)) << "message " << i;
  }
  flood.join();
  EXPECT_EQ(accepted, kCount);
}

TEST(SessionDiscovery, SessionsAreListedInTheOrderHeardAndForgottenWhenGone) {
  NetSession a(settings()), b(settings()), finder(settings());
  ASSERT_TRUE(a.host("first"));
  // Both sessions have the same name on purpose: they can be told apart only by their instance.
  ASSERT_TRUE(b.host("first"));
  ASSERT_TRUE(finder.initializeConnection(""));
  std::vector<platform::SessionInfo> found;
  ASSERT_TRUE(finder.enumerateSessions(found, true));
  ASSERT_EQ(found.size(), 2u) << "two sessions of one name on one port";
  EXPECT_EQ(found[0].name, "first");
  EXPECT_NE(found[0].instance, found[1].instance);

  // Not waiting: each call queries again and lists what answered lately.
  b.close();
  // A closed session may stay listed for a while, so the query is repeated until only one is left.
  ASSERT_TRUE(eventually(
      [&] { return finder.enumerateSessions(found, false) && found.size() == 1; }, 5000));

  // A query to this machine's address reaches the sessions hosted here.
  NetSession direct(settings());
  // Names one address in place of the empty target used elsewhere. Only session a is still open,
  // so exactly one answer is expected.
  ASSERT_TRUE(direct.initializeConnection("127.0.0.1"));
  ASSERT_TRUE(direct.enumerateSessions(found, true));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(direct.join(found[0].instance));
}

// ---- A peer that does not keep to the protocol ----------------------------------------

using platform::session::Frame;
using platform::session::Writer;

// A real host session faced by a bare TCP socket that writes its frames by hand. SetUp opens the
// session and finds its address and instance; a test then calls connectRaw, sends a hello and
// reads the answers with awaitFrame.
class RawPeer : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(host.host("raw"));
    uint32_t id = 0;
    ASSERT_TRUE(host.createPlayer("host player", id));
    hostPlayer = id;
    platform::session::SessionFinder finder(settings());
    ASSERT_TRUE(finder.setTarget(""));
    ASSERT_TRUE(finder.enumerate(true));
    ASSERT_EQ(finder.found().size(), 1u);
    // Copied because the finder ends with SetUp, while the tests need the address and the instance
    // later.
    target = finder.found()[0];
  }
  void TearDown() override {
    // A test that closes the socket itself sets fd back to -1, so that it is not closed twice.
    if (fd >= 0) ::close(fd);
  }

  void connectRaw() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&target.host), sizeof target.host), 0);
  }

  void sendRaw(const std::vector<uint8_t>& b) {
    // Expects the whole buffer to go out in one call, so the socket must be blocking. MSG_NOSIGNAL
    // turns a link already closed by the host into a failed check instead of a SIGPIPE that ends
    // the process.
    ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
  }

  // The instance is a parameter so that a test can ask for the wrong session. The 1 before finish
  // is the port this peer claims to listen on.
  std::vector<uint8_t> hello(const platform::SessionInstance& instance) {
    return Writer(Frame::hello)
        .u32(platform::session::kStreamMagic)
        .u16(platform::session::kProtocolVersion)
        .bytes(instance.data(), instance.size())
        .u16(1)
        .finish();
  }

  // Reads frames until one of the kind arrives; false on end of stream or time-out.
  bool awaitFrame(Frame kind, std::vector<uint8_t>* body = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      size_t offset = 0;
      platform::session::FrameView f;
      // Goes through the frames already received before reading more. Frames of other kinds ahead
      // of the wanted one are dropped; those behind it stay in stream for the next call.
      while (platform::session::nextFrame(stream, offset, f) == platform::session::Split::frame) {
        if (f.kind == kind) {
          // The view points into stream, so the body has to be copied before the erase below moves
          // the bytes.
          if (body) body->assign(f.body, f.body + f.size);
          stream.erase(stream.begin(), stream.begin() + std::ptrdiff_t(offset));
          return true;
        }
      }
      // Removes the frames that were passed over and keeps an incomplete one at the front, to be
      // finished by the next recv.
      stream.erase(stream.begin(), stream.begin() + std::ptrdiff_t(offset));
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      stream.insert(stream.end(), buf, buf + n);
    }
    return false;
  }

  // Joins by hand and makes a player; its id, given by the host.
  void joinWithPlayer(const std::string& name, uint32_t& player) {
    // The id comes back through a parameter because gtest's fatal assertions work only in
    // functions returning void. Callers wrap this in ASSERT_NO_FATAL_FAILURE, since such an
    // assertion leaves only this function.
    connectRaw();
    sendRaw(hello(target.instance));
    ASSERT_TRUE(awaitFrame(Frame::welcome));
    sendRaw(Writer(Frame::createPlayer).u32(9).name(name).finish());
    std::vector<uint8_t> added;
    ASSERT_TRUE(awaitFrame(Frame::playerAdded, &added));
    player = platform::session::Reader(added.data(), added.size()).u32();
  }

  // Throws away what still arrives until recv reports the end or an error, giving up after 60
  // silent waits of 50 ms, or 3 seconds. The bytes do not go into stream, so frames of interest
  // must be awaited first.
  bool closedByHost() {
    pollfd p{fd, POLLIN, 0};
    uint8_t buf[4096];
    for (int i = 0; i < 60; ++i) {
      if (poll(&p, 1, 50) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

  static platform::SessionSettings hostSettings() {
    platform::SessionSettings s = settings();
    s.inboxMessages = 64; // a flood is held back soon
    return s;
  }

  NetSession host{hostSettings()};
  uint32_t hostPlayer = 0;
  platform::session::FoundSession target;
  int fd = -1;
  // Bytes received but not yet split into frames. It must be emptied when a new connection
  // replaces the old, or leftovers would be read as the new link's first frames.
  std::vector<uint8_t> stream;
};

TEST_F(RawPeer, AnythingButAHelloForThisSessionIsRefused) {
  platform::SessionInstance wrong = target.instance;
  // Flips a single bit, so the instance differs from the right one as little as possible.
  wrong[0] ^= 1;
  const std::vector<std::vector<uint8_t>> openings = {
      hello(wrong),
      Writer(Frame::message).u32(hostPlayer).u32(0).u8(1).finish(),
      Writer(Frame::hello).u32(platform::session::kStreamMagic).finish(), // cut short
  };
  // Each opening gets a connection of its own, because a refusal ends the link. The host must send
  // a refuse frame before it closes.
  for (const std::vector<uint8_t>& first : openings) {
    connectRaw();
    sendRaw(first);
    EXPECT_TRUE(awaitFrame(Frame::refuse));
    EXPECT_TRUE(closedByHost());
    ::close(fd);
    fd = -1;
    stream.clear();
  }
}

TEST_F(RawPeer, BadFramesOfAnAdmittedPeerAreIgnoredAndABadLengthEndsItsLink) {
  uint32_t rawPlayer = 0;
  ASSERT_NO_FATAL_FAILURE(joinWithPlayer("raw player", rawPlayer));
  std::optional<Received> created = systemMessage(host, platform::kPlayerCreated);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->player(), rawPlayer);
  EXPECT_EQ(created->name(), "raw player");

  const std::vector<std::vector<uint8_t>> ignored = {
      Writer(Frame::message).u32(hostPlayer).u32(0).u8(1).bytes("spoofed", 7).finish(), // not its player
      Writer(Frame::message).u32(rawPlayer).u32(0x5555).u8(1).bytes("nobody", 6).finish(), // unknown receiver
      Writer(Frame::message).u32(rawPlayer).finish(),                                     // cut short
      Writer(Frame::destroyPlayer).u32(hostPlayer).finish(),                              // not its player
      Writer(Frame::createPlayer).u32(10).finish(),                                       // no name
      Writer(Frame::welcome).u32(1).finish(),                                             // not a peer's to send
      {2, 0, 0, 0, 0xEE, 0},                                                              // unknown kind
  };
  // All go over the same link as the valid message after them. TCP keeps the order, so once that
  // message arrives the host has already been through every bad frame.
  for (const std::vector<uint8_t>& f : ignored) sendRaw(f);
  sendRaw(Writer(Frame::message).u32(rawPlayer).u32(hostPlayer).u8(1).bytes("valid", 5).finish());
  std::optional<Received> got = receiveWithin(host);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->from, rawPlayer);
  EXPECT_EQ(got->data, bytes("valid"));
  EXPECT_FALSE(receiveWithin(host, 200)) << "nothing else got through";
  std::vector<uint32_t> listed;
  host.enumeratePlayers([&](uint32_t id, const std::string&) { listed.push_back(id); });
  // Neither the destroyPlayer for the host's player nor the createPlayer without a name may have
  // changed the list.
  EXPECT_EQ(listed, (std::vector<uint32_t>{hostPlayer, rawPlayer}));

  // A length beyond the limit: the stream cannot be trusted, the peer is dropped.
  sendRaw({0xFF, 0xFF, 0xFF, 0x7F, uint8_t(Frame::message)});
  EXPECT_TRUE(closedByHost());
  std::optional<Received> gone = systemMessage(host, platform::kPlayerDestroyed);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->player(), rawPlayer);
}

TEST_F(RawPeer, AFloodIsHeldBackInTheNetworkAndDeliveredWholeBeforeItsSenderLeaves) {
  uint32_t rawPlayer = 0;
  ASSERT_NO_FATAL_FAILURE(joinWithPlayer("flooder", rawPlayer));
  ASSERT_TRUE(systemMessage(host, platform::kPlayerCreated));

  // Frames go out until TCP pushes back for good: once its inbox is full the
  // host reads no more, and the network between fills up and stays full.
  const std::vector<uint8_t> frame =
      Writer(Frame::message).u32(rawPlayer).u32(hostPlayer).u8(1).bytes(std::string(100, 'f').data(), 100).finish();
  std::vector<uint8_t> burst;
  // The burst is a row of whole frames, so it can be sent over and over as one endless stream;
  // written modulo its size tells where the next send goes on, even in the middle of a frame.
  for (int i = 0; i < 256; ++i) burst.insert(burst.end(), frame.begin(), frame.end());
  // Without O_NONBLOCK the send in pour would block once the buffers are full, and the test would
  // never get to read.
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  size_t written = 0;
  auto pour = [&] {
    for (;;) {
      const size_t at = written % burst.size();
      const ssize_t n = ::send(fd, burst.data() + at, burst.size() - at, MSG_NOSIGNAL);
      if (n < 0) return;
      written += size_t(n);
    }
  };
  // The comma operator runs pour first and then yields the inbox check, so each attempt pushes
  // more data before looking.
  ASSERT_TRUE(eventually([&] { return pour(), host.inboxUse().messages >= 64; }, 10000));
  ASSERT_TRUE(eventually(
      [&] {
        pour();
        pollfd p{fd, POLLOUT, 0};
        // Zero means the socket did not become writable for a whole half second, which tells a
        // lasting stop from a short pause.
        return poll(&p, 1, 500) == 0;
      },
      20000));
  EXPECT_EQ(host.inboxUse().messages, 64u) << "only the inbox's worth was taken in";

  // Taking messages lets the rest in: the last frame is finished and the link closed.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(receiveWithin(host)) << i;
  // Blocking again, as sendRaw needs to write the rest of the frame in one call. The 64 messages
  // just taken give the host room to read on.
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
  // With frames of 114 bytes and 1000 written, 1000 % 114 is 88: the ninth frame still lacks 26
  // bytes, and the rounded-up division below counts 9 frames.
  const size_t partial = written % frame.size();
  if (partial) sendRaw(std::vector<uint8_t>(frame.begin() + std::ptrdiff_t(partial), frame.end()));
  // Ends only the sending direction, so the host meets the end of the stream after the last
  // complete frame.
  shutdown(fd, SHUT_WR);
  const size_t frames = (written + frame.size() - 1) / frame.size();
  for (size_t i = 64; i < frames; ++i) {
    std::optional<Received> got = receiveWithin(host);
    ASSERT_TRUE(got) << "message " << i << " of " << frames;
    ASSERT_EQ(got->from, rawPlayer) << "message " << i;
  }
  std::optional<Received> gone = receiveWithin(host);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->code(), platform::kPlayerDestroyed);
  EXPECT_EQ(gone->player(), rawPlayer);
}

TEST_F(RawPeer, WhenTheSuccessorCannotBeReachedTheSessionIsLost) {
  // The raw peer joins first, so it has the lowest id after the host, and
  // says it listens on a port where nothing does.
  connectRaw();
  sendRaw(hello(target.instance));
  ASSERT_TRUE(awaitFrame(Frame::welcome));
  NetSession joiner(settings());
  ASSERT_TRUE(joinByName(joiner, "raw"));
  // The joiner now has to turn to the raw peer as the next host, at the port its hello gave, and
  // cannot connect.
  host.close();
  EXPECT_TRUE(systemMessage(joiner, platform::kSessionLost));
  // The joiner must not make itself host in place of the unreachable peer, and a player can no
  // longer be created.
  EXPECT_FALSE(joiner.isHost());
  uint32_t id = 0;
  EXPECT_FALSE(joiner.createPlayer("too late", id));
}

TEST_F(RawPeer, ALinkThatDoesNotFinishItsHelloIsClosed) {
  connectRaw();
  std::vector<uint8_t> half = hello(target.instance);
  // The length field still announces the full hello, so the host is left waiting for bytes that do
  // not come. The wait of up to 3 seconds in closedByHost outlasts the helloMs of 1000.
  half.resize(half.size() / 2);
  sendRaw(half);
  EXPECT_TRUE(closedByHost());
}

TEST(HalfOpenLinks, AFullTableMakesRoomForAJoinByClosingTheOldestHalfOpenLink) {
  platform::SessionSettings patient = settings();
  patient.helloMs = 60000; // only making room can let the join in
  NetSession host(patient);
  ASSERT_TRUE(host.host("crowded"));
  NetSession joiner(settings());
  // The session is looked up before the crowd connects, so that the join below depends only on
  // getting a link. The separate finder supplies the socket address that the raw connections need.
  std::vector<platform::SessionInfo> found;
  ASSERT_TRUE(joiner.initializeConnection(""));
  ASSERT_TRUE(joiner.enumerateSessions(found, true));
  ASSERT_EQ(found.size(), 1u);
  platform::session::SessionFinder finder(settings());
  ASSERT_TRUE(finder.setTarget(""));
  ASSERT_TRUE(finder.enumerate(true));
  ASSERT_EQ(finder.found().size(), 1u);
  const sockaddr_in address = finder.found()[0].host;

  // Closes the sockets on every way out, including a failed assertion in the loop.
  struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
      for (int fd : fds) ::close(fd);
    }
  } raw;
  // Announces 40 bytes but delivers three of them, the kind and two more, so each link stays in
  // the middle of its hello.
  const std::vector<uint8_t> half = {40, 0, 0, 0, uint8_t(Frame::hello), 1, 2};
  for (int i = 0; i < 100; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
    raw.fds.push_back(fd);
    ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), ssize_t(half.size()));
  }
  EXPECT_TRUE(joiner.join(found[0].instance));
  uint32_t id = 0;
  EXPECT_TRUE(joiner.createPlayer("got in", id));
  // The first half-open link made room.
  pollfd p{raw.fds[0], POLLIN, 0};
  uint8_t buf[16];
  // The first socket is the oldest link, and its end of stream or reset shows which one was given
  // up. poll does not wait, as eventually repeats the check.
  EXPECT_TRUE(eventually([&] { return poll(&p, 1, 0) == 1 && recv(raw.fds[0], buf, sizeof buf, 0) <= 0; }));
}

TEST_F(RawPeer, JunkDatagramsOnTheDiscoveryPortGetNoAnswer) {
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Without this option the system refuses to send to a broadcast address.
  setsockopt(udp, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(0x7FFFFFFF);
  to.sin_port = htons(settings().discoveryPort);
  std::vector<uint8_t> query = platform::session::encodeQuery();
  // An empty datagram, three stray bytes, and a proper query one byte short and one byte long: the
  // last two show that the length must match exactly.
  const std::vector<std::vector<uint8_t>> junk = {
      {}, {1, 2, 3}, std::vector<uint8_t>(query.begin(), query.end() - 1), [&] {
        auto q = query;
        q.push_back(0);
        return q;
      }()};
  for (const auto& j : junk) sendto(udp, j.data(), j.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p{udp, POLLIN, 0};
  // An answer would come back to the socket that sent the junk, so silence there for 300 ms is the
  // check.
  EXPECT_EQ(poll(&p, 1, 300), 0);
  ::close(udp);
  // The host still answers a proper query.
  platform::session::SessionFinder finder(settings());
  ASSERT_TRUE(finder.setTarget("127.0.0.1"));
  ASSERT_TRUE(finder.enumerate(true));
  EXPECT_EQ(finder.found().size(), 1u);
}

// ---- Reading and splitting ---------------------------------------------------------------

TEST(SessionWire, ReadsNeverPassTheEndAndFramesCheckTheirLength) {
  const uint8_t data[] = {1, 2, 3, 4, 5};
  platform::session::Reader r(data, sizeof data);
  EXPECT_EQ(r.u32(), 0x04030201u);
  EXPECT_EQ(r.u16(), 0u) << "only one byte left";
  EXPECT_FALSE(r.ok());

  // The name announces 0xFFFF bytes but only one follows. The reader must give an empty name and
  // fail, not hand out the part that is there.
  const uint8_t longName[] = {0xFF, 0xFF, 'a'};
  platform::session::Reader n(longName, sizeof longName);
  EXPECT_EQ(n.name(), "");
  EXPECT_FALSE(n.ok());

  struct Case {
    std::vector<uint8_t> stream;
    platform::session::Split split;
  };
  // Builds only the five leading bytes, the length with its lowest byte first and a kind, so no
  // body ever follows.
  auto header = [](size_t length) {
    return std::vector<uint8_t>{uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24), 11};
  };
  // The length counts the kind byte, so 0 is invalid and 2 needs one byte after the kind. One over
  // the limit is rejected from the header alone, while the limit itself just waits for more.
  const Case cases[] = {
      {{}, platform::session::Split::incomplete},
      {{3, 0, 0}, platform::session::Split::incomplete},
      {{0, 0, 0, 0}, platform::session::Split::invalid},
      {header(platform::session::kMaxFrameBytes + 1), platform::session::Split::invalid},
      {header(platform::session::kMaxFrameBytes), platform::session::Split::incomplete},
      {{2, 0, 0, 0, 12}, platform::session::Split::incomplete},
      {{2, 0, 0, 0, 12, 7}, platform::session::Split::frame},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    size_t offset = 0;
    platform::session::FrameView f;
    EXPECT_EQ(platform::session::nextFrame(cases[i].stream, offset, f), cases[i].split) << "row " << i;
  }
}

} // namespace
