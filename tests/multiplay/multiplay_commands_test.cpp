// The multiplayer commands as compiled code calls them, with other programs
// played by sessions of this process: the registrations, the game checks,
// player records, the 9-byte message header byte for byte, the session events
// 100, 101, 102 and 200, messages the commands must drop, and the "Start
// Multiplayer Game" dialog answered through its seam.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "media/multiplay_dialog.h"
#include "media/multiplay_session.h"
#include "runtime/runtime_string.h"
#include "tests/language/command_table.h"
#include "tests/multiplay/net_test_support.h"

namespace {

using namespace net_test;
using platform::NetSession;
using torva::test::CommandTable;
using List = std::vector<std::string>;

// Calls each command through its registered signature and checks the outcome from both ends of a
// session: what the commands report, and what a NetSession in the same process sends or receives.
// The Commands fixture builds the runtime for each test and wraps the commands in typed helpers;
// Dialog adds scripted answers to the start dialog. Messages arrive in the background, so tests
// poll with recvWithin, after which type, from, to and data describe the message just taken.
// String results belong to the caller, so this helper copies the text and then releases the
// string.
std::string take(RuntimeString* s) {
  std::string v = s ? s->value : std::string();
  releaseString(s);
  return v;
}

class Commands : public ::testing::Test {
protected:
  void SetUp() override {
    // The base runtime comes up before the multiplayer part, and TearDown takes them down in the
    // opposite order.
    ASSERT_TRUE(basic_create());
    ASSERT_TRUE(multiplay_create());
  }
  void TearDown() override {
    // The seam set by Dialog::start captures the fixture's this pointer, so it must be cleared
    // before the fixture is destroyed.
    multiplay::setNetDialogSeam(nullptr);
    // Several tests end with their game still open and never call StopNetGame, so the clean-up is
    // left to this call.
    multiplay_destroy();
    basic_destroy();
  }

  // The start commands share their result codes: 2 means this program hosts, 1 means it joined, 0
  // means there is no session.
  int startNetGame() { return mp.call<int()>("%StartNetGame"); }
  // The helpers keep no reference to the strings they create for arguments and never release them;
  // only results are released, in take.
  int hostNetGame(const char* name) { return mp.call<int(RuntimeString*)>("%HostNetGame$game_name", newString(name)); }
  int joinNetGame(const char* name, const char* ip) {
    return mp.call<int(RuntimeString*, RuntimeString*)>("%JoinNetGame$game_name$ip_address", newString(name),
                                                         newString(ip));
  }
  void stopNetGame() { mp.call<void()>("StopNetGame"); }
  int createNetPlayer(const char* name) { return mp.call<int(RuntimeString*)>("%CreateNetPlayer$name", newString(name)); }
  void deleteNetPlayer(int id) { mp.call<void(int)>("DeleteNetPlayer%player", id); }
  std::string netPlayerName(int id) { return take(mp.call<RuntimeString*(int)>("$NetPlayerName%player", id)); }
  int netPlayerLocal(int id) { return mp.call<int(int)>("%NetPlayerLocal%player", id); }
  int sendNetMsg(int type, const std::string& text, int from, int to, int reliable = 1) {
    // The key must equal the registered text in full, including =0 and =1. Those defaults do
    // nothing for this call, which passes all five values itself.
    return mp.call<int(int, RuntimeString*, int, int, int)>(
        "%SendNetMsg%type$msg%from_player%to_player=0%reliable=1", type, newString(text), from, to, reliable);
  }
  // Gives 1 when a message was taken. A call that finds none also has an effect: it resets what
  // the four getters below return.
  int recvNetMsg() { return mp.call<int()>("%RecvNetMsg"); }
  // RecvNetMsg until it reports a message, for messages still on their way.
  bool recvWithin(int ms = 3000) { return eventually([&] { return recvNetMsg() == 1; }, ms); }
  // After a receive that found nothing, the getters give type 0, sender -1, receiver 0 and empty
  // data, so read them before polling again.
  int type() { return mp.call<int()>("%NetMsgType"); }
  int from() { return mp.call<int()>("%NetMsgFrom"); }
  int to() { return mp.call<int()>("%NetMsgTo"); }
  std::string data() { return take(mp.call<RuntimeString*()>("$NetMsgData")); }

  // The error a command raises, empty when it raises none.
  template <typename F> std::string errorOf(F call) {
    // Only tvEx is caught, so another kind of exception fails the test. An error without a message
    // also gives an empty string and looks the same as no error.
    try {
      call();
    } catch (const tvEx& e) {
      return e.message ? e.message : "";
    }
    return {};
  }

  // The next player message a session receives (system messages skipped).
  std::optional<Received> playerMessageAt(NetSession& s) {
    // System messages carry sender 0, so the first nonzero sender ends the search. A timeout ends
    // it too, with an empty result; the limit of 20 stops an endless run of system messages.
    for (int i = 0; i < 20; ++i) {
      std::optional<Received> r = receiveWithin(s);
      if (!r || r->from != 0) return r;
    }
    return std::nullopt;
  }

  // Hosts the game with a player of this program; a peer joins with a player
  // of its own, whose arrival (type 100) is taken.
  void hostWithPeer(const char* game, NetSession& peer, const std::string& peerName, int& me, uint32_t& p) {
    // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(hostNetGame(game), 2);
    me = createNetPlayer("Host");
    ASSERT_NE(me, 0);
    ASSERT_TRUE(joinByName(peer, game));
    ASSERT_TRUE(peer.createPlayer(peerName, p));
    ASSERT_TRUE(recvWithin());
    ASSERT_EQ(type(), 100);
    // Sessions use unsigned 32-bit ids while the commands use int, hence the casts wherever the
    // two are compared.
    ASSERT_EQ(from(), int(p));
  }

  // Created together with the fixture, so it exists before SetUp starts the runtime.
  CommandTable mp{multiplay_link};
};

// Compares the whole list, so a command added, renamed or moved fails here. The prefix gives the
// result type the helpers must use: % for int, $ for a string, none for void.
TEST_F(Commands, RegistrationsInOrder) {
  EXPECT_EQ(mp.signatures(),
            (List{"%StartNetGame", "%HostNetGame$game_name", "%JoinNetGame$game_name$ip_address", "StopNetGame",
                  "%CreateNetPlayer$name", "DeleteNetPlayer%player", "$NetPlayerName%player",
                  "%NetPlayerLocal%player", "%SendNetMsg%type$msg%from_player%to_player=0%reliable=1",
                  "%RecvNetMsg", "%NetMsgType", "%NetMsgFrom", "%NetMsgTo", "$NetMsgData"}));
}

TEST_F(Commands, GameChecksRaiseTheirErrorsInEveryMode) {
  // Runs everything with debugMode off and on, since these errors must not depend on it.
  for (uint8_t flag : {0, 1}) {
    debugMode = flag;
    EXPECT_EQ(errorOf([&] { createNetPlayer("p"); }), "Multiplayer game not started");
    EXPECT_EQ(errorOf([&] { deleteNetPlayer(5); }), "Multiplayer game not started");
    EXPECT_EQ(errorOf([&] { sendNetMsg(1, "x", 5, 0); }), "Multiplayer game not started");
    EXPECT_EQ(errorOf([&] { recvNetMsg(); }), "Multiplayer game not started");
    // From here on a game is running, so the three ways of starting one must raise an error
    // instead of returning 0.
    ASSERT_EQ(hostNetGame("checks"), 2);
    EXPECT_EQ(errorOf([&] { startNetGame(); }), "Multiplayer game already started");
    EXPECT_EQ(errorOf([&] { hostNetGame("again"); }), "Multiplayer game already started");
    EXPECT_EQ(errorOf([&] { joinNetGame("checks", "127.0.0.1"); }), "Multiplayer game already started");
    // Without this the second pass would begin with a game running, and its first four checks
    // would fail.
    stopNetGame();
  }
  debugMode = 0;
}

TEST_F(Commands, PlayerNamesAndLocality) {
  // Names can be asked for without a game: 0 is the id that addresses everyone, and an id not in
  // the records gives a placeholder, not an error.
  EXPECT_EQ(netPlayerName(0), "<all>");
  EXPECT_EQ(netPlayerName(1234), "<unknown>");
  ASSERT_EQ(hostNetGame("names"), 2);
  const int me = createNetPlayer("Me");
  ASSERT_NE(me, 0);
  EXPECT_EQ(netPlayerName(me), "Me");
  EXPECT_EQ(netPlayerLocal(me), 1);
  // An id that was never handed out counts as not local, again without an error.
  EXPECT_EQ(netPlayerLocal(me + 1000), 0);
  deleteNetPlayer(me);
  EXPECT_EQ(netPlayerName(me), "<unknown>");
  deleteNetPlayer(me); // no longer known: nothing
  stopNetGame();
  EXPECT_EQ(errorOf([&] { recvNetMsg(); }), "Multiplayer game not started");
}

TEST_F(Commands, HostedGameTalksToAPeerInTheNineByteFormat) {
  ASSERT_EQ(hostNetGame("hosted"), 2);
  const int me = createNetPlayer("Host One");
  NetSession peer(settings());
  ASSERT_TRUE(joinByName(peer, "hosted"));
  uint32_t p = 0;
  ASSERT_TRUE(peer.createPlayer("Peer", p));

  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(type(), 100);
  EXPECT_EQ(from(), int(p));
  EXPECT_EQ(netPlayerName(int(p)), "Peer");
  EXPECT_EQ(netPlayerLocal(int(p)), 0);

  // Out: sender, receiver (0 for all), the type's low byte, the text.
  ASSERT_EQ(sendNetMsg(7, "hello", me, 0), 1);
  std::optional<Received> out = playerMessageAt(peer);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->from, uint32_t(me));
  // The ids are written low byte first. If me were 0x01020304, the message would start 04 03 02
  // 01, followed by four zero bytes for the receiver, 07 for the type and five letters: 14 bytes
  // in all.
  EXPECT_EQ(out->data, (std::vector<uint8_t>{uint8_t(me), uint8_t(me >> 8), uint8_t(me >> 16), uint8_t(me >> 24),
                                             0, 0, 0, 0, 7, 'h', 'e', 'l', 'l', 'o'}));
  ASSERT_EQ(sendNetMsg(200, "x", me, int(p), 0), 1);
  out = playerMessageAt(peer);
  ASSERT_TRUE(out);
  // Type 200 is 0xC8 and still fits the single type byte. This send also passes reliable as 0, and
  // the layout stays the same.
  EXPECT_EQ(out->data, playerMessage(uint32_t(me), p, 0xC8, "x"));
  const std::string long2000(2000, 'L');
  ASSERT_EQ(sendNetMsg(3, long2000, me, int(p)), 1);
  out = playerMessageAt(peer);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data, playerMessage(uint32_t(me), p, 3, long2000));

  // In: the type byte reads signed; type 0, short messages and headers that
  // disagree with the session's sender or receiver are not seen.
  auto sendFromPeer = [&](const std::vector<uint8_t>& m, uint32_t to = 0) {
    // The session's own sender and receiver are given here, apart from the header inside m, which
    // lets the cases below make the two disagree.
    ASSERT_TRUE(peer.send(p, to, true, m.data(), m.size()));
  };
  sendFromPeer(playerMessage(p, 0, 0xC8, "neg"));
  ASSERT_TRUE(recvWithin());
  // 0xC8 is 200 unsigned and 200 - 256 = -56 signed, so a player's message of type 200 cannot be
  // mistaken for the lost-session event, which reads as 200.
  EXPECT_EQ(type(), -56);
  EXPECT_EQ(from(), int(p));
  EXPECT_EQ(to(), 0);
  EXPECT_EQ(data(), "neg");

  sendFromPeer(playerMessage(p, 0, 0, "type zero"));
  // Eight bytes, one short of the header.
  sendFromPeer({1, 2, 3, 4, 5, 6, 7, 8});
  sendFromPeer(playerMessage(uint32_t(me), 0, 9, "spoofed sender"));
  // The session delivers this to me, but the header names 0x4444 as receiver.
  sendFromPeer(playerMessage(p, 0x4444, 9, "someone else's"), uint32_t(me));
  const std::string big(5000, 'B'); // larger than the receive buffer
  sendFromPeer(playerMessage(p, uint32_t(me), 12, big), uint32_t(me));
  // The peer sent four bad messages before this one, all reliably. That the first message reported
  // is type 12 shows that they were dropped and did not block what followed.
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(type(), 12);
  EXPECT_EQ(to(), me);
  EXPECT_EQ(data(), big);

  // A message to all by one of this program's players is not received back
  // by its other players.
  const int second = createNetPlayer("Host Two");
  ASSERT_NE(second, 0);
  ASSERT_EQ(sendNetMsg(4, "own", me, 0), 1);
  // Nothing should come, so this waits out its whole time; 300 ms keeps that short.
  EXPECT_FALSE(recvWithin(300));
  EXPECT_EQ(type(), 0);
  EXPECT_EQ(from(), -1);
  EXPECT_EQ(to(), 0);
  EXPECT_EQ(data(), "");

  peer.close();
  ASSERT_TRUE(recvWithin());
  // Closing the peer's session removes its player too: the event still gives the id, but the
  // record is already gone, so the name is unknown.
  EXPECT_EQ(type(), 101);
  EXPECT_EQ(from(), int(p));
  EXPECT_EQ(netPlayerName(int(p)), "<unknown>");
}

TEST_F(Commands, AFloodBeyondTheInboxArrivesWholeAndThePlayerLeavesAfterIt) {
  NetSession peer(settings());
  int me = 0;
  uint32_t p = 0;
  ASSERT_NO_FATAL_FAILURE(hostWithPeer("busy", peer, "Flooder", me, p));

  // More one-byte messages than a program holds; then the sender leaves
  // (which may wait until this program reads).
  constexpr int kCount = 70000;
  const size_t held = platform::SessionSettings().inboxMessages;
  // Guards the test itself: if the default inbox limit rose to 70000 or more, the flood would
  // never fill it and the test would prove nothing.
  ASSERT_LT(held, size_t(kCount));
  std::atomic<int> accepted{0};
  // The flood needs its own thread, because a send may block on a full inbox and only the reads
  // further down make room again.
  std::jthread flood([&] {
    for (int i = 0; i < kCount; ++i) {
      const std::vector<uint8_t> m = playerMessage(p, uint32_t(me), 5, std::string(1, char('a' + i % 26)));
      if (peer.send(p, uint32_t(me), true, m.data(), m.size())) ++accepted;
    }
    peer.close();
  });
  // Reading starts only once the inbox is full, so the sender really does meet the limit.
  ASSERT_TRUE(eventually([&] { return multiplay::session()->inboxUse().messages >= held; }, 10000));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(recvWithin()) << "message " << i;
    ASSERT_EQ(type(), 5) << "message " << i;
    // The letters repeat every 26 messages, so message 0 is 'a' and message 26 is 'a' again; a
    // single lost, doubled or swapped message shows up at its index.
    ASSERT_EQ(data(), std::string(1, char('a' + i % 26))) << "message " << i;
  }
  // The departure must come after all 70000 messages, not overtake those still waiting.
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(type(), 101);
  EXPECT_EQ(from(), int(p));
  EXPECT_EQ(netPlayerName(int(p)), "<unknown>");
  flood.join();
  // Read after the join, when the count is final. It shows that no send was refused while the
  // inbox was full.
  EXPECT_EQ(accepted, kCount);
}

TEST_F(Commands, TextsUpTo64MiBAreSentWholeAndLongerOnesGiveZero) {
  NetSession peer(settings());
  int me = 0;
  uint32_t p = 0;
  ASSERT_NO_FATAL_FAILURE(hostWithPeer("large texts", peer, "Receiver", me, p));
  // 64 x 1024 x 1024 = 67,108,864 bytes of text. The limit applies to the text alone, as the
  // message with its 9-byte header is larger still and must arrive.
  std::string text(64u << 20, 'T');
  // One odd byte in an otherwise uniform text reveals pieces put together at the wrong offset.
  text[12345] = 'x';
  ASSERT_EQ(sendNetMsg(9, text, me, int(p)), 1);
  std::optional<Received> got = playerMessageAt(peer);
  ASSERT_TRUE(got);
  // Compared inside EXPECT_TRUE so that a failure prints the size and not 64 MiB of data.
  EXPECT_TRUE(got->data == playerMessage(uint32_t(me), p, 9, text)) << "received " << got->data.size() << " bytes";
  text.push_back('!');
  // One byte over the limit gives 0 and raises no error.
  EXPECT_EQ(sendNetMsg(9, text, me, int(p)), 0);
}

TEST_F(Commands, PlayerNamesAreWholeUpToTheirLimitAndTheSameEverywhere) {
  NetSession peer(settings());
  int me = 0;
  uint32_t p = 0;
  const std::string remote(3000, 'R');
  ASSERT_NO_FATAL_FAILURE(hostWithPeer("long names", peer, remote, me, p));
  EXPECT_EQ(netPlayerName(int(p)), remote);

  // 100 bytes over the limit, so the name has to be cut.
  const std::string local(platform::kMaxPlayerNameBytes + 100, 'L');
  const int second = createNetPlayer(local.c_str());
  ASSERT_NE(second, 0);
  const std::string cut = local.substr(0, platform::kMaxPlayerNameBytes);
  EXPECT_EQ(netPlayerName(second), cut);
  std::optional<Received> created = systemMessage(peer, platform::kPlayerCreated);
  ASSERT_TRUE(created);
  // The peer is told the same shortened name that this program reads back, so both sides agree on
  // it.
  EXPECT_EQ(created->name(), cut);
}

TEST_F(Commands, JoinedGameReportsPresentPlayersFirstAndBecomesHostWhenTheHostLeaves) {
  NetSession host(settings());
  ASSERT_TRUE(host.host("joinable"));
  uint32_t x = 0, y = 0;
  ASSERT_TRUE(host.createPlayer("X", x));
  ASSERT_TRUE(host.createPlayer("Y", y));

  EXPECT_EQ(joinNetGame("not this one", "127.0.0.1"), 0);
  // A failed join must leave no half-open game behind.
  EXPECT_EQ(errorOf([&] { recvNetMsg(); }), "Multiplayer game not started");
  ASSERT_EQ(joinNetGame("joinable", "127.0.0.1"), 1);
  const int me = createNetPlayer("Joiner");
  ASSERT_NE(me, 0);
  const std::vector<uint8_t> hi = playerMessage(x, 0, 1, "welcome");
  // Sent before the joiner has read anything, so the events for X and Y must come out ahead of a
  // message that may already be waiting.
  ASSERT_TRUE(host.send(x, 0, true, hi.data(), hi.size()));

  // The players already present are reported in the order they were created.
  for (uint32_t present : {x, y}) {
    ASSERT_TRUE(recvWithin());
    EXPECT_EQ(type(), 100);
    EXPECT_EQ(from(), int(present));
  }
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(type(), 1);
  EXPECT_EQ(data(), "welcome");

  host.close();
  // The leaving host's players go first, one event each; the change of host is reported after
  // them.
  for (uint32_t gone : {x, y}) {
    ASSERT_TRUE(recvWithin());
    EXPECT_EQ(type(), 101);
    EXPECT_EQ(from(), int(gone));
  }
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(type(), 102);
  // The event concerns the session and no single player, so the sender is -1.
  EXPECT_EQ(from(), -1);
  EXPECT_TRUE(multiplay::session()->isHost());
}

TEST_F(Commands, ALostSessionArrivesAsType200) {
  NetSession host(settings());
  ASSERT_TRUE(host.host("fragile"));
  const int silent = admitSilentPeer("fragile"); // the host's successor, reachable nowhere
  // The socket stays open to the end of the test, so this peer still counts as a member when the
  // host leaves.
  ASSERT_GE(silent, 0);
  ASSERT_EQ(joinNetGame("fragile", "127.0.0.1"), 1);
  host.close();
  // No player was ever created in this game, so no 101 comes first and the loss is the first
  // event.
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(type(), 200);
  EXPECT_EQ(from(), -1);
  ::close(silent);
}

// ---- The dialog --------------------------------------------------------------------------

struct Box {
  std::string caption, text;
};

// Answers the dialog from within StartNetGame, with no window and no second thread. The steps run
// before start returns, so their lambdas may capture a test's locals by reference.
class Dialog : public Commands {
protected:
  // Runs StartNetGame with the steps answering the dialog; the messages it showed are kept.
  int start(std::function<void(multiplay::NetGameDialog&)> steps) {
    multiplay::setNetDialogSeam([this, steps](multiplay::NetGameDialog& d) {
      // Set before init, so that a message shown during set-up would be recorded too.
      d.showMessage = [this](const char* c, const char* t) { boxes.push_back({c, t}); };
      d.init();
      steps(d);
    });
    return startNetGame();
  }

  // Does what a user's choice does: the selection changes first, then the notification makes the
  // dialog read it. Index 0 is "<no connection>" and 1 is TCP/IP.
  static void pick(multiplay::NetGameDialog& d, int connection) {
    d.controls().connections.selection = connection;
    d.command(multiplay::kConnectionBox, multiplay::kSelectionChanged);
  }

  std::vector<Box> boxes;
};

TEST_F(Dialog, OffersTheConnectionsAndEndsWithNoGameOnCancelOrClose) {
  // 0 stands for the close box. The cast gives both list entries the type int, which the loop's
  // braced list needs.
  for (int control : {int(multiplay::kCancelButton), 0}) {
    EXPECT_EQ(start([&](multiplay::NetGameDialog& d) {
                EXPECT_EQ(d.controls().connections.items, (List{"<no connection>", "TCP/IP (LAN)"}));
                EXPECT_EQ(d.controls().connections.selection, -1);
                pick(d, 1);
                EXPECT_TRUE(d.timerRunning());
                if (control) d.command(control, multiplay::kClicked);
                else d.close();
                EXPECT_FALSE(d.timerRunning());
              }),
              0);
    // Picking a connection had opened a session, so ending the dialog without a game must also
    // close it.
    EXPECT_EQ(multiplay::session(), nullptr);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Dialog, NoConnectionResetsAndNoGamesLeavesTheListDisabled) {
  EXPECT_EQ(start([&](multiplay::NetGameDialog& d) {
              pick(d, 1);
              // The placeholder is a real list entry; disabling the list keeps it from being
              // chosen as a game.
              EXPECT_EQ(d.controls().games.items, (List{"<no games found>"}));
              EXPECT_FALSE(d.controls().games.enabled);
              EXPECT_TRUE(d.controls().createEnabled);
              // Filled in so that the reset below has something to clear.
              d.controls().name = "typed";
              pick(d, 0);
              EXPECT_EQ(multiplay::session(), nullptr);
              EXPECT_FALSE(d.controls().createEnabled);
              EXPECT_FALSE(d.controls().nameEnabled);
              EXPECT_EQ(d.controls().name, "");
              EXPECT_TRUE(d.controls().games.items.empty());
              EXPECT_FALSE(d.timerRunning());
              d.command(multiplay::kCreateButton, multiplay::kClicked); // no session: nothing
              EXPECT_FALSE(d.ended());
              d.command(multiplay::kCancelButton, multiplay::kClicked);
            }),
            0);
}

TEST_F(Dialog, CreatingAsksForANameThenHostsTheGame) {
  EXPECT_EQ(start([&](multiplay::NetGameDialog& d) {
              pick(d, 1);
              d.command(multiplay::kCreateButton, multiplay::kClicked);
              // With an empty name the dialog shows its request and stays open for another try.
              EXPECT_FALSE(d.ended());
              d.controls().name = "made here";
              d.command(multiplay::kNameEdit, multiplay::kClicked); // Return in the name field
              EXPECT_TRUE(d.ended());
            }),
            2);
  // Exactly one message: the second attempt, with a name, shows none.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "DirectPlay Request");
  EXPECT_EQ(boxes[0].text, "Please enter a name for the new game");
  NetSession other(settings());
  EXPECT_TRUE(joinByName(other, "made here"));
}

TEST_F(Dialog, TheGamesListFollowsTheNetworkAndADoubleClickJoins) {
  NetSession host(settings());
  ASSERT_TRUE(host.host("lobby game"));
  uint32_t hostPlayer = 0;
  ASSERT_TRUE(host.createPlayer("Lobby Host", hostPlayer));
  EXPECT_EQ(start([&](multiplay::NetGameDialog& d) {
              pick(d, 1);
              // Each tick of the refresh timer lists the games heard since.
              ASSERT_TRUE(eventually([&] {
                // No event loop runs here, so the test calls the timer by hand on each poll until
                // the host's announcement has been heard.
                d.timer();
                return d.controls().games.items == List{"lobby game"};
              }));
              EXPECT_TRUE(d.controls().games.enabled);
              // A double click on empty space in the list must not join anything.
              d.command(multiplay::kGameList, multiplay::kDoubleClicked); // nothing selected
              EXPECT_FALSE(d.ended());
              d.controls().games.selection = 0;
              d.command(multiplay::kGameList, multiplay::kDoubleClicked);
              EXPECT_TRUE(d.ended());
            }),
            1);
  // The joined game works through the ordinary commands at once: the host's player is the first
  // event.
  ASSERT_TRUE(recvWithin());
  EXPECT_EQ(type(), 100);
  EXPECT_EQ(from(), int(hostPlayer));
  EXPECT_EQ(netPlayerName(int(hostPlayer)), "Lobby Host");
}

TEST_F(Dialog, WithoutADisplayTheDialogEndsAtOnce) {
  // Calls the command directly and not through start, so no seam is set and the real dialog code
  // runs; its failure to open counts as no game, not as an error.
  EXPECT_EQ(startNetGame(), 0);
  EXPECT_EQ(multiplay::session(), nullptr);
}

} // namespace
