// Socket commands over real loopback sockets: addresses and host lookup, UDP
// datagrams collected and exposed as streams, TCP connections with their
// time-outs and ends, servers and the streams they accepted, and the handle
// checks in both modes. Every address is on this machine.
#include <chrono>
#include <functional>
#include <thread>

#include "runtime/core/handle_set.h"
#include "media/io/stream.h"
#include "tests/media/io/io_test_support.h"

namespace {

using io_test::arg;
using io_test::command;
using io_test::errorOf;
using io_test::text;
using namespace io_test::stream_commands;

constexpr int kLoopback = 0x7F000001;

const auto DottedIP = command<RuntimeString*(int)>("$DottedIP%IP");
const auto CountHostIPs = command<int(RuntimeString*)>("%CountHostIPs$host_name");
const auto HostIP = command<int(int)>("%HostIP%host_index");
const auto CreateUDPStream = command<int(int)>("%CreateUDPStream%port=0");
const auto CloseUDPStream = command<void(int)>("CloseUDPStream%udp_stream");
const auto SendUDPMsg = command<void(int, int, int)>("SendUDPMsg%udp_stream%dest_ip%dest_port=0");
const auto RecvUDPMsg = command<int(int)>("%RecvUDPMsg%udp_stream");
const auto UDPStreamIP = command<int(int)>("%UDPStreamIP%udp_stream");
const auto UDPStreamPort = command<int(int)>("%UDPStreamPort%udp_stream");
const auto UDPMsgIP = command<int(int)>("%UDPMsgIP%udp_stream");
const auto UDPMsgPort = command<int(int)>("%UDPMsgPort%udp_stream");
const auto UDPTimeouts = command<void(int)>("UDPTimeouts%recv_timeout");
// The defaults stand in the signature text alone. The C++ callable knows nothing of them, so each
// test passes every argument.
const auto OpenTCPStream = command<int(RuntimeString*, int, int)>("%OpenTCPStream$server%server_port%local_port=0");
const auto CloseTCPStream = command<void(int)>("CloseTCPStream%tcp_stream");
const auto CreateTCPServer = command<int(int)>("%CreateTCPServer%port");
const auto CloseTCPServer = command<void(int)>("CloseTCPServer%tcp_server");
const auto AcceptTCPStream = command<int(int)>("%AcceptTCPStream%tcp_server");
const auto TCPStreamIP = command<int(int)>("%TCPStreamIP%tcp_stream");
const auto TCPStreamPort = command<int(int)>("%TCPStreamPort%tcp_stream");
const auto TCPTimeouts = command<void(int, int)>("TCPTimeouts%read_millis%accept_millis");

const auto CreateBank = command<int(int)>("%CreateBank%size=0");
// Unlike the single-value reads, this returns how many bytes arrived, which a test of a partial
// read needs.
const auto ReadBytes = command<int(int, int, int, int)>("%ReadBytes%bank%file%offset%count");

// A host name that the resolver refuses before asking anyone: one label longer
// than a name may have.
const std::string kUnresolvable = std::string(70, 'q') + ".invalid";

// Polls until the condition holds, for at most two seconds.
bool eventually(const std::function<bool()>& condition) {
  // The steady clock cannot be set back or forward, so a change of the system time does not alter
  // the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The condition is tried before the deadline is looked at, so one that already holds succeeds
  // without sleeping.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

using Sockets = io_test::IoTest;

TEST_F(Sockets, DottedIPWritesTheMostSignificantByteFirst) {
  // -1 has all 32 bits set and must come out as four times 255, so the bytes are taken unsigned.
  // 0x0A000102 splits into 0A, 00, 01 and 02, which gives 10.0.1.2.
  struct Case {
    int ip;
    const char* dotted;
  } cases[] = {{kLoopback, "127.0.0.1"}, {-1, "255.255.255.255"}, {0, "0.0.0.0"}, {0x0A000102, "10.0.1.2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dotted);
    EXPECT_EQ(text(DottedIP(c.ip)), c.dotted);
  }
}

TEST_F(Sockets, HostLookup) {
  // HostIP reads the addresses found by the last CountHostIPs, so before the first lookup even
  // index 1 is out of range.
  EXPECT_EQ(errorOf([] { HostIP(1); }), "Host index out of range"); // nothing looked up yet
  const int n = CountHostIPs(arg("localhost"));
  ASSERT_GE(n, 1);
  bool loopback = false;
  // Indexes run from 1 to n. The name may have several addresses in any order, so one match is
  // enough.
  for (int i = 1; i <= n; ++i) loopback |= HostIP(i) == kLoopback;
  EXPECT_TRUE(loopback);
  EXPECT_EQ(CountHostIPs(arg("127.0.0.1")), 1);
  EXPECT_EQ(HostIP(1), kLoopback);

  // A failed lookup also drops the earlier result: index 1 was valid just above and is out of
  // range now.
  EXPECT_EQ(CountHostIPs(arg(kUnresolvable)), 0);
  for (int index : {0, 1, -1})
    EXPECT_EQ(errorOf([&] { HostIP(index); }), "Host index out of range") << index;
  debugMode = 0;
  EXPECT_EQ(HostIP(1), 0);
  EXPECT_EQ(activeStringCount(), 0);
}

TEST_F(Sockets, ADatagramCarriesWhatTheStreamWritesCollected) {
  UDPTimeouts(2000);
  const int u = CreateUDPStream(0);
  ASSERT_NE(u, 0);
  // Port 0 lets the system choose, and the stream must report the port it really got.
  const int port = UDPStreamPort(u);
  EXPECT_NE(port, 0);
  EXPECT_EQ(UDPStreamIP(u), 0); // bound to any address
  EXPECT_EQ(Eof(u), 1);         // nothing received yet

  WriteInt(u, 42);
  WriteString(u, arg("hi"));
  // Writing only collects; the two values leave together as one datagram here.
  SendUDPMsg(u, kLoopback, 0); // port 0: its own port, so to itself
  EXPECT_EQ(RecvUDPMsg(u), kLoopback);
  EXPECT_EQ(UDPMsgIP(u), kLoopback);
  EXPECT_EQ(UDPMsgPort(u), port);
  // Four bytes for the integer, four for the string's length and two for its letters make 10.
  EXPECT_EQ(ReadAvail(u), 10);
  EXPECT_EQ(Eof(u), 0);
  EXPECT_EQ(ReadInt(u), 42);
  EXPECT_EQ(text(ReadString(u)), "hi");
  EXPECT_EQ(Eof(u), 1);
  // Past the end of the datagram a read gives 0 and does not wait for another one.
  EXPECT_EQ(ReadByte(u), 0);

  SendUDPMsg(u, kLoopback, 0); // the out-buffer was emptied: an empty datagram
  // An empty datagram still counts as received: the sender's address comes back, where 0 would
  // mean that none came.
  EXPECT_EQ(RecvUDPMsg(u), kLoopback);
  EXPECT_EQ(ReadAvail(u), 0);
  EXPECT_EQ(Eof(u), 1);
}

TEST_F(Sockets, DatagramsBetweenTwoStreams) {
  UDPTimeouts(2000);
  const int a = CreateUDPStream(0), b = CreateUDPStream(0);
  WriteLine(a, arg("first"));
  SendUDPMsg(a, kLoopback, UDPStreamPort(b));
  WriteLine(a, arg("second"));
  SendUDPMsg(a, kLoopback, UDPStreamPort(b));
  // Both datagrams were sent before either was received. Each call takes one of them, so their
  // contents never run together.
  EXPECT_EQ(RecvUDPMsg(b), kLoopback);
  EXPECT_EQ(UDPMsgPort(b), UDPStreamPort(a));
  EXPECT_EQ(ReadByte(b), 'f');
  EXPECT_EQ(RecvUDPMsg(b), kLoopback); // the rest of the first is dropped
  EXPECT_EQ(text(ReadLine(b)), "second");

  const int taken = CreateUDPStream(UDPStreamPort(a));
  EXPECT_EQ(taken, 0); // the port is in use
}

TEST_F(Sockets, ReceivingWithNothingPendingReturnsAtOnceAndKeepsTheStream) {
  const int u = CreateUDPStream(0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RecvUDPMsg(u), 0); // time-out 0: one poll
  // The bound is generous for a slow machine, yet well below what a real wait would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(Eof(u), 1);
  UDPTimeouts(100);
  // A time-out is no failure: the stream can still send to itself and receive below.
  EXPECT_EQ(RecvUDPMsg(u), 0);
  WriteByte(u, 7);
  SendUDPMsg(u, kLoopback, 0);
  UDPTimeouts(2000);
  EXPECT_EQ(RecvUDPMsg(u), kLoopback);
  EXPECT_EQ(ReadByte(u), 7);
}

TEST_F(Sockets, AFailedSendFailsTheUDPStreamForGood) {
  UDPTimeouts(2000);
  const int u = CreateUDPStream(0);
  WriteByte(u, 1);
  SendUDPMsg(u, 0, 0); // 0.0.0.0 is no destination
  // -1 marks a failed stream, as opposed to 1 for one that has nothing left to read.
  EXPECT_EQ(Eof(u), -1);
  WriteByte(u, 2);
  // A good destination does not revive the stream, so nothing is sent and the receive returns 0
  // despite the time-out of two seconds.
  SendUDPMsg(u, kLoopback, 0);
  EXPECT_EQ(RecvUDPMsg(u), 0);
  EXPECT_EQ(ReadAvail(u), 0);
  // A failed stream keeps its handle until it is closed; in debug mode this call would raise an
  // error if the handle had gone already.
  CloseUDPStream(u);
  EXPECT_FALSE(isLiveStream(fromHandle<Stream>(u)));
}

class TcpSockets : public Sockets {
protected:
  void SetUp() override {
    Sockets::SetUp();
    // The time-outs have to be set after the modules are created. Two seconds leave room for a
    // slow machine, and tests of the time-outs themselves set shorter ones.
    TCPTimeouts(2000, 2000);
    port = io_test::freePort();
    server = CreateTCPServer(port);
    ASSERT_NE(server, 0);
  }
  // A client connected to the server and the stream the server accepted for it.
  void connect(int localPort = 0) {
    // The system completes the connection while it waits in the listening queue, so one thread can
    // connect first and accept afterwards.
    client = OpenTCPStream(arg("127.0.0.1"), port, localPort);
    ASSERT_NE(client, 0);
    accepted = AcceptTCPStream(server);
    ASSERT_NE(accepted, 0);
  }
  int port = 0, server = 0, client = 0, accepted = 0;
};

TEST_F(TcpSockets, AConnectionCarriesValuesBothWays) {
  // A chosen local port gives the accepted side a known value to report, since each stream names
  // the address and port of its peer.
  const int localPort = io_test::freePort();
  connect(localPort);
  EXPECT_EQ(TCPStreamIP(client), kLoopback);
  EXPECT_EQ(TCPStreamPort(client), port);
  EXPECT_EQ(TCPStreamIP(accepted), kLoopback);
  EXPECT_EQ(TCPStreamPort(accepted), localPort);

  WriteInt(client, -7);
  WriteString(client, arg("over tcp"));
  WriteLine(client, arg("line"));
  EXPECT_TRUE(eventually([&] { return ReadAvail(accepted) == 4 + 12 + 6; }));
  EXPECT_EQ(ReadInt(accepted), -7);
  EXPECT_EQ(text(ReadString(accepted)), "over tcp");
  EXPECT_EQ(text(ReadLine(accepted)), "line");
  // Everything has been read, but the peer is still connected, so this is not the end.
  EXPECT_EQ(Eof(accepted), 0);
  // The low byte goes first, so the client reads EF and then BE.
  WriteShort(accepted, 0xBEEF);
  EXPECT_EQ(ReadByte(client), 0xEF);
  EXPECT_EQ(ReadByte(client), 0xBE);
}

TEST_F(TcpSockets, AServerByNameAndRefusedConnections) {
  const int byName = OpenTCPStream(arg("localhost"), port, 0);
  EXPECT_NE(byName, 0);
  // This takes the connection made by name out of the queue.
  EXPECT_NE(AcceptTCPStream(server), 0);
  EXPECT_EQ(OpenTCPStream(arg("127.0.0.1"), io_test::freePort(), 0), 0); // nobody listens
  EXPECT_EQ(OpenTCPStream(arg(kUnresolvable), port, 0), 0);
  EXPECT_EQ(OpenTCPStream(arg("0.0.0.0"), port, 0), 0);
  EXPECT_EQ(CreateTCPServer(port), 0); // already listening
  // The server names are released on success and on each way of failing.
  EXPECT_EQ(activeStringCount(), 0);
}

TEST_F(TcpSockets, AcceptWaitsOnlyForItsTimeOut) {
  TCPTimeouts(2000, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AcceptTCPStream(server), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  TCPTimeouts(2000, 2000);
  // An accept that timed out leaves the server listening, so a later client is still taken.
  connect();
}

TEST_F(TcpSockets, AcceptPumpsAndStopsTheProgramWhenItMustEnd) {
  runtime->asyncEnd();
  // The request to end is already pending and no client comes. The accept must leave by the stop
  // exception, which carries no message and which errorOf shows as "(stop)".
  EXPECT_EQ(errorOf([&] { AcceptTCPStream(server); }), "(stop)");
}

TEST_F(TcpSockets, AReadThatTimesOutReturnsWhatCameAndFailsTheStream) {
  connect();
  // The read time-out is kept short because the read below has to run into it.
  TCPTimeouts(200, 0);
  WriteShort(client, 0x0102);
  const int bank = CreateBank(4);
  // Two of the four bytes wanted were sent, so the call waits for the rest, gives up and reports
  // 2.
  EXPECT_EQ(ReadBytes(bank, accepted, 0, 4), 2);
  EXPECT_EQ(Eof(accepted), -1);
  // These four bytes would satisfy the read, so the 0 shows that a stream that timed out stays
  // failed.
  WriteInt(client, 5);
  EXPECT_EQ(ReadInt(accepted), 0); // failed for good
}

TEST_F(TcpSockets, APeerThatClosesEndsTheStream) {
  connect();
  WriteByte(client, 9);
  CloseTCPStream(client);
  EXPECT_EQ(ReadByte(accepted), 9); // what came before the close is still read
  // The close arrives some time after the call. Waiting for any value but 0 and then asking for 1
  // tells an orderly end from a failure, which would be -1.
  EXPECT_TRUE(eventually([&] { return Eof(accepted) != 0; }));
  EXPECT_EQ(Eof(accepted), 1);
  EXPECT_EQ(ReadByte(accepted), 0);
}

TEST_F(TcpSockets, WritingToAClosedPeerFailsWithoutEndingTheProcess) {
  connect();
  CloseTCPStream(accepted);
  // The first write draws a reset from the peer; the next ones would raise a
  // signal that ends the process if the layer let it.
  const std::string block(4096, 'w');
  // The pauses give the reset time to arrive between writes, so that later ones really meet a
  // broken connection.
  for (int i = 0; i < 40; ++i) {
    WriteString(client, arg(block));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Eof(client), -1);
}

TEST_F(TcpSockets, ClosingTheServerClosesTheStreamsItAccepted) {
  connect();
  CloseTCPServer(server);
  // The accepted stream has to leave both the set of TCP streams and the set of all streams, which
  // the two different messages show.
  EXPECT_EQ(errorOf([&] { TCPStreamIP(accepted); }), "TCP Stream does not exist");
  EXPECT_EQ(errorOf([&] { ReadByte(accepted); }), "Stream does not exist");
  EXPECT_EQ(errorOf([&] { AcceptTCPStream(server); }), "TCP Server does not exist");
  // The client was opened and not accepted, so closing the server leaves its handle valid. It sees
  // an ordinary end and is still the program's to close.
  EXPECT_TRUE(eventually([&] { return Eof(client) == 1; })); // the client saw it go
  CloseTCPStream(client);
}

TEST_F(TcpSockets, DestroyClosesEverySocket) {
  connect();
  const int u = CreateUDPStream(0);
  EXPECT_TRUE(sockets_destroy());
  // Opened, accepted and UDP streams all end with the module, though none of them was closed by
  // the program.
  for (int h : {client, accepted, u}) EXPECT_FALSE(isLiveStream(fromHandle<Stream>(h)));
  // TearDown destroys the module again. The new one must not recognise a server handle from
  // before.
  ASSERT_TRUE(sockets_create());
  EXPECT_EQ(errorOf([&] { CloseTCPServer(server); }), "TCP Server does not exist");
}

TEST_F(TcpSockets, ARestartedServerBindsItsPortAgainAtOnce) {
  connect();
  CloseTCPStream(accepted); // the server's side closes first and waits out the close
  EXPECT_TRUE(eventually([&] { return Eof(client) == 1; }));
  CloseTCPStream(client);
  CloseTCPServer(server);
  // The side that closes first keeps the connection in TIME_WAIT for a while. Binding the port
  // would be refused during that time unless the server's socket asks to reuse the address.
  EXPECT_NE(CreateTCPServer(port), 0);
}

TEST_F(TcpSockets, HandlesThatNameNothing) {
  connect();
  const int udp = CreateUDPStream(0);
  // Every kind is checked against its own set: a stream of another kind is none.
  const std::function<void()> calls[] = {
      [&] { CloseUDPStream(client); },   [&] { RecvUDPMsg(server); },   [&] { UDPMsgPort(12345); },
      [&] { CloseTCPStream(udp); },      [&] { TCPStreamPort(server); }, [&] { CloseTCPServer(client); },
  };
  // Each entry belongs to the call at the same index. The message names the kind the command
  // expects, not the kind of the handle: CloseUDPStream on the TCP client speaks of a UDP stream.
  const char* messages[] = {"UDP Stream does not exist", "UDP Stream does not exist", "UDP Stream does not exist",
                            "TCP Stream does not exist", "TCP Stream does not exist", "TCP Server does not exist"};
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(errorOf(calls[i]), messages[i]) << "case " << i;
  debugMode = 0;
  // The same calls without the debug flag are ignored in silence.
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(errorOf(calls[i]), "") << "case " << i;
  EXPECT_EQ(TCPStreamPort(server), 0);
  // Nothing was closed by a handle of the wrong kind.
  WriteByte(client, 3);
  // The client was passed to CloseUDPStream and CloseTCPServer above, and the UDP stream to
  // CloseTCPStream, in both modes. Both must still work.
  EXPECT_EQ(ReadByte(accepted), 3);
  EXPECT_TRUE(isLiveStream(fromHandle<Stream>(udp)));
}

} // namespace
