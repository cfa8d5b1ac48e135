// Shared set-up of the multiplayer tests: every test process finds sessions on
// a discovery port of its own, by loopback broadcast only, so tests running at
// once never hear each other and nothing leaves this machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/session_net.h"

namespace net_test {

// The settings of this process (also in TORVA_NET_PORT and TORVA_NET_BROADCAST,
// where the multiplayer commands read them).
platform::SessionSettings settings();

// Polls until the condition holds or the time is up.
template <typename F> bool eventually(F condition, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Received {
  uint32_t from = 0, to = 0;
  std::vector<uint8_t> data;
  // For system messages: the code, the player id and the name.
  uint32_t code() const;
  uint32_t player() const;
  std::string name() const;
};

// The next message within the time, or none.
std::optional<Received> receiveWithin(platform::NetSession& s, int ms = 3000);
// Skips messages until a system message with the code arrives.
std::optional<Received> systemMessage(platform::NetSession& s, uint32_t code, int ms = 3000);

// Hosts a session, and joins another to it through an enumeration.
bool joinByName(platform::NetSession& s, const std::string& name);

// A peer that joins the hosted session by hand and says it listens on a port
// where nothing does; the connected socket, -1 on failure.
int admitSilentPeer(const std::string& sessionName);

// A player message as the multiplayer commands build it: 9-byte header, then text.
std::vector<uint8_t> playerMessage(uint32_t from, uint32_t to, uint8_t type, const std::string& text);

} // namespace net_test
