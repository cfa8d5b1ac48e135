// The stream reads over a socket, as a program makes them on what a peer sent:
// the input opens with a byte whose low four bits count the operation bytes
// that follow (ReadByte, ReadShort, ReadInt, ReadFloat, ReadString, ReadLine,
// ReadAvail, Eof) and whose top bit picks UDP over TCP, and the rest is what
// the peer sends: over TCP before it closes, over UDP as one datagram that the
// stream receives. Once the operations are done, lines are read to the end.
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "media/io/sockets.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"
#include "tests/fuzz/fuzz_support.h"


namespace {

using platform::net::Endpoint;
using platform::net::Socket;

std::map<std::string, void*>& streamCommands() {
  static std::map<std::string, void*> table;
  return table;
}

template <typename F> F* command(const char* signature) {
  auto it = streamCommands().find(signature);
  if (it == streamCommands().end()) std::abort();
  return reinterpret_cast<F*>(it->second);
}

void release(RuntimeString* s) { releaseString(s); }

struct Listener {
  Socket socket = Socket::stream();
  Endpoint address{0x7F000001u, 0};

  Listener() {
    if (!socket.bindListener(0) || !socket.listen(8)) std::abort();
    Endpoint own;
    if (!socket.localName(own)) std::abort();
    address.port = own.port;
  }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  stream_link([](const char* signature, void* address) { streamCommands()[signature] = address; });
  basic_create();
  socketTimeouts.tcpRead = 2000; // the peer has closed: no read waits for long
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Listener listener;
  static const auto readInt = command<int(int)>("%ReadInt%stream");
  using IntRead = int (*)(int);
  static const IntRead intReads[] = {command<int(int)>("%ReadByte%stream"),
                                                command<int(int)>("%ReadShort%stream"), readInt,
                                                command<int(int)>("%ReadAvail%stream"),
                                                command<int(int)>("%Eof%stream")};
  static const auto readFloat = command<float(int)>("#ReadFloat%stream");
  static const auto readString = command<RuntimeString*(int)>("$ReadString%stream");
  static const auto readLine = command<RuntimeString*(int)>("$ReadLine%stream");
  static const auto eof = command<int(int)>("%Eof%stream");

  if (size == 0) return 0;
  const size_t count = std::min<size_t>(data[0] & 0x0F, size - 1);
  const uint8_t* ops = data + 1;
  const uint8_t* sent = ops + count;
  size_t sentSize = size - 1 - count;

  std::unique_ptr<Stream> stream;
  if (data[0] & 0x80) {
    sentSize = std::min<size_t>(sentSize, 65000); // what one datagram holds
    std::unique_ptr<UDPStream> udp = UDPStream::open(0);
    Socket peer = Socket::datagram();
    if (!udp || !peer.valid() || peer.sendTo(sent, int(sentSize), {0x7F000001u, udp->own().port}) != int(sentSize))
      std::abort();
    udp->receive();
    stream = std::move(udp);
  } else {
    Socket client = Socket::stream();
    if (!client.connect(listener.address)) std::abort();
    Socket accepted = listener.socket.accept();
    if (!accepted.valid()) std::abort();
    if (sentSize && client.send(sent, int(sentSize)) != int(sentSize)) std::abort();
    client.close();
    stream = std::make_unique<TCPStream>(std::move(accepted), nullptr);
  }
  const int handle = int(reinterpret_cast<intptr_t>(stream.get()));
  for (size_t i = 0; i < count; ++i) {
    switch (ops[i] % 8) {
    case 5: readFloat(handle); break;
    case 6: release(readString(handle)); break;
    case 7: release(readLine(handle)); break;
    default: intReads[ops[i] % 8 % 5](handle); break;
    }
  }
  for (int lines = 0; !eof(handle) && lines < 100000; ++lines) release(readLine(handle));
  return 0;
}
