// TCP and UDP socket commands: host-name lookup, UDP streams, TCP client
// streams and TCP servers, read and written with the stream commands.
//
// Stream and server handles are checked in every mode, so a closed or made-up
// handle never reaches memory: with the debug flag it is a runtime error,
// without it the command does nothing and gives 0.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/handle_set.h"
#include "media/io/sockets.h"
#include "platform/net/net_sockets.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"

namespace net = platform::net;

namespace {

// Set by sockets_create and cleared by sockets_destroy. The commands that make a UDP stream, a TCP
// stream or a TCP server test it first and give 0 while it is false, so a failed network start-up
// shows up in the program as handles of 0.
bool socketsStarted = false;
std::vector<uint32_t> hostIPs; // of the last CountHostIPs
// These three sets own the open objects, and a handle given to a program names an entry in one of
// them. The stream commands find the same streams through the registry that the Stream constructor
// fills.
HandleSet<UDPStream> udpStreams;
HandleSet<TCPStream> tcpStreams; // connected and accepted ones
HandleSet<TCPServer> tcpServers;

// Each check looks only in the set of its own kind, so a TCP stream handle passed to a UDP command
// is refused like a closed one. Callers must test the result for null.
UDPStream* checkUDPStream(int handle) { return checkHandle(udpStreams, handle, "UDP Stream does not exist"); }
TCPStream* checkTCPStream(int handle) { return checkHandle(tcpStreams, handle, "TCP Stream does not exist"); }
TCPServer* checkTCPServer(int handle) { return checkHandle(tcpServers, handle, "TCP Server does not exist"); }

// The server goes with every stream it accepted.
void closeTCPServer(TCPServer* server) {
  // Works on a copy because destroying a stream runs ~TCPStream, which erases it from the server's
  // accepted set; looping over that set directly would invalidate the iterator in use.
  const std::vector<TCPStream*> accepted(server->accepted().begin(), server->accepted().end());
  for (TCPStream* t : accepted) tcpStreams.destroy(t);
  tcpServers.destroy(server);
}

// A dotted address, else the first address of the host name.
bool resolveServer(const std::string& server, uint32_t& ip) {
  // Parsing comes first, so a dotted address needs no host lookup. On failure ip is not to be
  // used.
  if (net::parseDottedIP(server, ip)) return true;
  std::vector<uint32_t> ips = net::resolveHost(server);
  if (ips.empty()) return false;
  ip = ips.front();
  return true;
}

// ---- Addresses ---------------------------------------------------------------------

RuntimeString* DottedIP(int ip) {
  const uint32_t v = static_cast<uint32_t>(ip);
  return newString(std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
                   std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF));
}

int CountHostIPs(RuntimeString* hostName) {
  // Replaces the list that HostIP reads, so indexes from an earlier lookup no longer apply.
  hostIPs = net::resolveHost(StringArg(hostName).str());
  return static_cast<int>(hostIPs.size());
}

// An index outside the list gives 0.
int HostIP(int hostIndex) {
  // Indexes count from 1: with two addresses found, 1 and 2 are valid and 2 reads hostIPs[1].
  if (hostIndex < 1 || hostIndex > static_cast<int>(hostIPs.size())) {
    if (debugMode) raiseRuntimeError("Host index out of range");
    return 0;
  }
  return static_cast<int>(hostIPs[size_t(hostIndex - 1)]);
}

// ---- UDP ---------------------------------------------------------------------------

int CreateUDPStream(int port) {
  if (!socketsStarted) return 0;
  std::unique_ptr<UDPStream> u = UDPStream::open(port);
  // The set takes ownership before the handle goes out; a port that could not be bound gives 0.
  return u ? toHandle(udpStreams.add(std::move(u))) : 0;
}

void CloseUDPStream(int udpStream) {
  if (UDPStream* u = checkUDPStream(udpStream)) udpStreams.destroy(u);
}

void SendUDPMsg(int udpStream, int destIP, int destPort) {
  if (UDPStream* u = checkUDPStream(udpStream)) u->send(static_cast<uint32_t>(destIP), destPort);
}

int RecvUDPMsg(int udpStream) {
  UDPStream* u = checkUDPStream(udpStream);
  return u ? static_cast<int>(u->receive()) : 0;
}

int UDPStreamIP(int udpStream) {
  UDPStream* u = checkUDPStream(udpStream);
  return u ? static_cast<int>(u->own().ip) : 0;
}

int UDPStreamPort(int udpStream) {
  UDPStream* u = checkUDPStream(udpStream);
  return u ? u->own().port : 0;
}

int UDPMsgIP(int udpStream) {
  UDPStream* u = checkUDPStream(udpStream);
  // Until a first datagram arrives this is the stream's own address, because UDPStream::open
  // starts the source off with it.
  return u ? static_cast<int>(u->source().ip) : 0;
}

int UDPMsgPort(int udpStream) {
  UDPStream* u = checkUDPStream(udpStream);
  return u ? u->source().port : 0;
}

// Shared by all UDP streams and read when a receive begins, so it takes effect from the next
// RecvUDPMsg.
void UDPTimeouts(int recvTimeout) { socketTimeouts.udpReceive = recvTimeout; }

// ---- TCP ---------------------------------------------------------------------------

int OpenTCPStream(RuntimeString* server, int serverPort, int localPort) {
  StringArg name(server);
  uint32_t ip = 0;
  // The order matters: without started sockets no name is looked up, and ip is filled only when
  // resolveServer succeeds.
  if (!socketsStarted || !resolveServer(name.str(), ip)) return 0;
  std::unique_ptr<TCPStream> t = TCPStream::connect({ip, serverPort}, localPort);
  return t ? toHandle(tcpStreams.add(std::move(t))) : 0;
}

void CloseTCPStream(int tcpStream) {
  // Destroying an accepted stream also takes it out of its server's set, so a later CloseTCPServer
  // does not meet it again.
  if (TCPStream* t = checkTCPStream(tcpStream)) tcpStreams.destroy(t);
}

int CreateTCPServer(int port) {
  if (!socketsStarted) return 0;
  std::unique_ptr<TCPServer> s = TCPServer::open(port);
  return s ? toHandle(tcpServers.add(std::move(s))) : 0;
}

void CloseTCPServer(int tcpServer) {
  if (TCPServer* s = checkTCPServer(tcpServer)) closeTCPServer(s);
}

// Pumps first, so a program polling for connections stays responsive.
int AcceptTCPStream(int tcpServer) {
  // A bad handle still pumps before giving 0, so a polling loop behaves the same with it.
  TCPServer* s = checkTCPServer(tcpServer);
  pumpOrStop();
  if (!s) return 0;
  std::unique_ptr<TCPStream> t = s->accept();
  // The new stream is owned by tcpStreams, while the server keeps just a plain pointer to it for
  // closeTCPServer.
  return t ? toHandle(tcpStreams.add(std::move(t))) : 0;
}

int TCPStreamIP(int tcpStream) {
  TCPStream* t = checkTCPStream(tcpStream);
  return t ? static_cast<int>(t->peerIP()) : 0;
}

int TCPStreamPort(int tcpStream) {
  TCPStream* t = checkTCPStream(tcpStream);
  return t ? t->peerPort() : 0;
}

void TCPTimeouts(int readMillis, int acceptMillis) {
  // Both values are module-wide. The read limit covers a whole TCPStream::read call, not each
  // piece that arrives.
  socketTimeouts.tcpRead = readMillis;
  socketTimeouts.tcpAccept = acceptMillis;
}

} // namespace

// ---- Module frame -----------------------------------------------------------------

bool sockets_create() {
  // A failed start is remembered in the flag instead of being reported, so the module still loads.
  // The time-outs go back to their defaults, so values set before do not carry over.
  socketsStarted = net::startup();
  socketTimeouts = SocketTimeouts{};
  return true;
}

bool sockets_destroy() {
  // The objects go before net::cleanup because their destructors still work on open sockets.
  // Cleanup is called only to match a start that succeeded.
  udpStreams.clear();
  tcpStreams.clear();
  tcpServers.clear();
  if (socketsStarted) net::cleanup();
  socketsStarted = false;
  return true;
}

void sockets_link(torva::RegisterCallback reg) {
  // The text before the name follows the function's return type: $ for a string, % for an int,
  // nothing for void. The parameters follow in the same notation and must match the function's own
  // in order and type; "=0" gives a default, as for dest_port, where send() turns 0 into the
  // stream's own port.
  TV_REGISTER(reg, "$DottedIP%IP", DottedIP);
  TV_REGISTER(reg, "%CountHostIPs$host_name", CountHostIPs);
  TV_REGISTER(reg, "%HostIP%host_index", HostIP);
  TV_REGISTER(reg, "%CreateUDPStream%port=0", CreateUDPStream);
  TV_REGISTER(reg, "CloseUDPStream%udp_stream", CloseUDPStream);
  TV_REGISTER(reg, "SendUDPMsg%udp_stream%dest_ip%dest_port=0", SendUDPMsg);
  TV_REGISTER(reg, "%RecvUDPMsg%udp_stream", RecvUDPMsg);
  TV_REGISTER(reg, "%UDPStreamIP%udp_stream", UDPStreamIP);
  TV_REGISTER(reg, "%UDPStreamPort%udp_stream", UDPStreamPort);
  TV_REGISTER(reg, "%UDPMsgIP%udp_stream", UDPMsgIP);
  TV_REGISTER(reg, "%UDPMsgPort%udp_stream", UDPMsgPort);
  TV_REGISTER(reg, "UDPTimeouts%recv_timeout", UDPTimeouts);
  TV_REGISTER(reg, "%OpenTCPStream$server%server_port%local_port=0", OpenTCPStream);
  TV_REGISTER(reg, "CloseTCPStream%tcp_stream", CloseTCPStream);
  TV_REGISTER(reg, "%CreateTCPServer%port", CreateTCPServer);
  TV_REGISTER(reg, "CloseTCPServer%tcp_server", CloseTCPServer);
  TV_REGISTER(reg, "%AcceptTCPStream%tcp_server", AcceptTCPStream);
  TV_REGISTER(reg, "%TCPStreamIP%tcp_stream", TCPStreamIP);
  TV_REGISTER(reg, "%TCPStreamPort%tcp_stream", TCPStreamPort);
  TV_REGISTER(reg, "TCPTimeouts%read_millis%accept_millis", TCPTimeouts);
}
