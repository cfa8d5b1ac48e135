// Multiplayer commands: starting, hosting, joining and stopping a game, the
// program's own players and a record of every other player, and messages.
// Session events reach the program as messages of reserved types: 100 a player
// joined (or was there when the game started), 101 a player left, 102 this
// program became the host, 200 the session was lost.
//
// A player message travels as a 9-byte header (sender id and receiver id as
// little-endian 32-bit player ids, receiver 0 for all, then the low byte of the
// message type) followed by the text's bytes.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/multiplay_session.h"
#include "platform/session_net.h"
#include "runtime/registry.h"
#include "runtime/runtime_string.h"

namespace {

using multiplay::session;

constexpr int kPlayerJoined = 100, kPlayerLeft = 101, kBecameHost = 102, kSessionLost = 200;
constexpr size_t kHeaderSize = 9;
constexpr size_t kStartCapacity = 1024;
constexpr size_t kMaxTextBytes = 64u << 20; // of one message; the bound against hostile sizes
static_assert(kMaxTextBytes + kHeaderSize <= platform::kMaxSessionMessageBytes);

struct NetPlayer {
  uint32_t id;
  std::string name;
  bool remote;
};

std::vector<std::unique_ptr<NetPlayer>> players; // in creation order
std::vector<NetPlayer*> pending;                 // remote players not yet reported
std::map<uint32_t, NetPlayer*> idMap;            // rebuilt on demand after every change
bool host = false;
std::vector<uint8_t> sendBuffer, receiveBuffer; // sizes are their capacities

struct CurrentMessage {
  int type = 0;
  uint32_t from = 0xFFFFFFFFu, to = 0;
  std::string data;
} current;

uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// ---- Player records ----------------------------------------------------------------

NetPlayer* findNetPlayer(uint32_t id) {
  if (idMap.empty())
    for (auto& p : players) idMap[p->id] = p.get();
  auto found = idMap.find(id);
  return found == idMap.end() ? nullptr : found->second;
}

NetPlayer* makeNetPlayer(uint32_t id, std::string name, bool remote) {
  players.push_back(std::make_unique<NetPlayer>(NetPlayer{id, std::move(name), remote}));
  if (remote) pending.push_back(players.back().get());
  idMap.clear();
  return players.back().get();
}

void destroyNetPlayer(NetPlayer* p) {
  std::erase(pending, p);
  std::erase_if(players, [p](const std::unique_ptr<NetPlayer>& q) { return q.get() == p; });
  idMap.clear();
}

void clearNetPlayers() {
  while (!players.empty()) destroyNetPlayer(players.back().get());
}

void onEnumPlayer(uint32_t id, const std::string& name) {
  if (!findNetPlayer(id)) makeNetPlayer(id, name, true);
}

void requireNetGame() {
  if (!session()) raiseRuntimeError("Multiplayer game not started");
}

void requireNoNetGame() {
  if (session()) raiseRuntimeError("Multiplayer game already started");
}

int startNetSession(int result) {
  clearNetPlayers();
  if (result == multiplay::kNoSession) return 0;
  if (!session()->enumeratePlayers(onEnumPlayer)) {
    multiplay::closeSession();
    return 0;
  }
  host = result == multiplay::kCreated;
  return result;
}

// ---- Receiving -----------------------------------------------------------------------

// A player message into the current message. Too short, sent by one of this
// program's players, or with a header whose ids disagree with the session's
// sender and receiver: dropped.
void takePlayerMessage(uint32_t sender, uint32_t receiver, const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return;
  const uint32_t from = readU32(data), to = readU32(data + 4);
  if (from != sender || (to != 0 && to != receiver)) return;
  if (NetPlayer* p = findNetPlayer(from); p && !p->remote) return;
  current.data.assign(reinterpret_cast<const char*>(data + kHeaderSize), size - kHeaderSize);
  current.from = from;
  current.to = to;
  current.type = int8_t(data[8]);
}

// A session event: returns true when it ends the search for a message at once.
bool takeSystemMessage(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  const uint32_t code = readU32(data);
  const uint32_t id = size >= 8 ? readU32(data + 4) : 0;
  switch (code) {
  case platform::kPlayerCreated:
    if (size >= 8 && id && !findNetPlayer(id))
      makeNetPlayer(id, std::string(reinterpret_cast<const char*>(data + 8), size - 8), true);
    return false;
  case platform::kPlayerDestroyed:
    if (NetPlayer* p = size >= 8 ? findNetPlayer(id) : nullptr) {
      destroyNetPlayer(p);
      current.from = id;
      current.type = kPlayerLeft;
    }
    return false;
  case platform::kSessionLost:
    current.type = kSessionLost;
    return true;
  case platform::kBecameHost:
    if (!host) {
      host = true;
      current.type = kBecameHost;
    }
    return false;
  default:
    return false;
  }
}

// ---- Commands --------------------------------------------------------------------------

int StartNetGame() {
  requireNoNetGame();
  return startNetSession(multiplay::runNetGameDialog());
}

int HostNetGame(RuntimeString* gameName) {
  StringArg name(gameName);
  requireNoNetGame();
  return startNetSession(multiplay::hostNetGame(name.str()));
}

int JoinNetGame(RuntimeString* gameName, RuntimeString* ipAddress) {
  StringArg name(gameName), address(ipAddress);
  requireNoNetGame();
  return startNetSession(multiplay::joinNetGame(name.str(), address.str()));
}

void StopNetGame() {
  multiplay::closeSession();
  clearNetPlayers();
}

int CreateNetPlayer(RuntimeString* playerName) {
  StringArg name(playerName);
  requireNetGame();
  uint32_t id = 0;
  if (!session()->createPlayer(name.str(), id)) return 0;
  // The name as the other programs see it.
  NetPlayer* record = makeNetPlayer(id, name.str().substr(0, platform::kMaxPlayerNameBytes), false);
  if (players.size() == 1 && !session()->enumeratePlayers(onEnumPlayer)) {
    session()->destroyPlayer(id);
    destroyNetPlayer(record);
    return 0;
  }
  return int(id);
}

void DeleteNetPlayer(int player) {
  requireNetGame();
  if (NetPlayer* p = findNetPlayer(uint32_t(player))) {
    session()->destroyPlayer(uint32_t(player));
    destroyNetPlayer(p);
  }
}

RuntimeString* NetPlayerName(int player) {
  if (player == 0) return newString("<all>");
  NetPlayer* p = findNetPlayer(uint32_t(player));
  return newString(p ? p->name : std::string("<unknown>"));
}

int NetPlayerLocal(int player) {
  NetPlayer* p = findNetPlayer(uint32_t(player));
  return p && !p->remote ? 1 : 0;
}

int SendNetMsg(int type, RuntimeString* message, int fromPlayer, int toPlayer, int reliable) {
  StringArg text(message);
  requireNetGame();
  if (text.size() > kMaxTextBytes) return 0; // before the buffer grows for it
  const size_t size = text.size() + kHeaderSize;
  if (sendBuffer.size() < size) sendBuffer.resize(size + size / 2);
  writeU32(sendBuffer.data(), uint32_t(fromPlayer));
  writeU32(sendBuffer.data() + 4, uint32_t(toPlayer));
  sendBuffer[8] = uint8_t(type);
  std::copy(text.str().begin(), text.str().end(), sendBuffer.begin() + kHeaderSize);
  return session()->send(uint32_t(fromPlayer), uint32_t(toPlayer), reliable != 0, sendBuffer.data(), size) ? 1 : 0;
}

int RecvNetMsg() {
  requireNetGame();
  current = CurrentMessage{};
  for (;;) {
    if (current.type != 0) return 1;
    if (!pending.empty()) {
      current.from = pending.front()->id;
      pending.erase(pending.begin());
      current.type = kPlayerJoined;
      return 1;
    }
    uint32_t from = 0, to = 0;
    size_t size = receiveBuffer.size();
    platform::ReceiveResult r = session()->receive(from, to, receiveBuffer.data(), size);
    if (r == platform::ReceiveResult::bufferTooSmall) {
      receiveBuffer.resize(size + size / 2);
      size = receiveBuffer.size();
      r = session()->receive(from, to, receiveBuffer.data(), size);
    }
    if (r != platform::ReceiveResult::message) return 0;
    if (from != 0) takePlayerMessage(from, to, receiveBuffer.data(), size);
    else if (takeSystemMessage(receiveBuffer.data(), size)) return 1;
  }
}

int NetMsgType() { return current.type; }
int NetMsgFrom() { return int(current.from); }
int NetMsgTo() { return int(current.to); }
RuntimeString* NetMsgData() { return newString(current.data); }

} // namespace

// ---- Module ------------------------------------------------------------------------------

bool multiplay_create() {
  sendBuffer.assign(kStartCapacity, 0);
  receiveBuffer.assign(kStartCapacity, 0);
  current = CurrentMessage{};
  host = false;
  return true;
}

bool multiplay_destroy() {
  multiplay::closeSession();
  clearNetPlayers();
  std::vector<uint8_t>().swap(sendBuffer);
  std::vector<uint8_t>().swap(receiveBuffer);
  return true;
}

void multiplay_link(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%StartNetGame", StartNetGame);
  TV_REGISTER(reg, "%HostNetGame$game_name", HostNetGame);
  TV_REGISTER(reg, "%JoinNetGame$game_name$ip_address", JoinNetGame);
  TV_REGISTER(reg, "StopNetGame", StopNetGame);
  TV_REGISTER(reg, "%CreateNetPlayer$name", CreateNetPlayer);
  TV_REGISTER(reg, "DeleteNetPlayer%player", DeleteNetPlayer);
  TV_REGISTER(reg, "$NetPlayerName%player", NetPlayerName);
  TV_REGISTER(reg, "%NetPlayerLocal%player", NetPlayerLocal);
  TV_REGISTER(reg, "%SendNetMsg%type$msg%from_player%to_player=0%reliable=1", SendNetMsg);
  TV_REGISTER(reg, "%RecvNetMsg", RecvNetMsg);
  TV_REGISTER(reg, "%NetMsgType", NetMsgType);
  TV_REGISTER(reg, "%NetMsgFrom", NetMsgFrom);
  TV_REGISTER(reg, "%NetMsgTo", NetMsgTo);
  TV_REGISTER(reg, "$NetMsgData", NetMsgData);
}
