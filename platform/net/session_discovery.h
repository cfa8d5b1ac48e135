// Finding sessions on the LAN: queries sent by UDP to the broadcast addresses
// (or to one host) on the discovery port, and the answers of the hosts that
// listen there. Hosts on one machine share the port, so a query to a loopback
// address also goes to the loopback broadcast address, which reaches them all.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/session_net.h"
#include "platform/net/session_wire.h"

namespace platform::session {

struct FoundSession {
  SessionInstance instance{};
  std::string name;
  sockaddr_in host{}; // the host's TCP address
  uint32_t lastHeard = 0;
};

class SessionFinder {
public:
  explicit SessionFinder(const SessionSettings& settings) : settings_(settings) {}
  ~SessionFinder();
  SessionFinder(const SessionFinder&) = delete;
  SessionFinder& operator=(const SessionFinder&) = delete;

  // Where queries go (see NetSession::initializeConnection).
  bool setTarget(const std::string& address);
  bool enumerate(bool wait);
  const std::vector<FoundSession>& found() const { return found_; }
  const FoundSession* find(const SessionInstance& instance) const;

private:
  bool openSocket();
  void takeAnswers();

  SessionSettings settings_;
  std::vector<sockaddr_in> targets_;
  bool targetSet_ = false;
  int fd_ = -1;
  std::vector<FoundSession> found_;
};

// A UDP socket on the discovery port that other hosts may share; -1 on failure.
int openDiscoveryResponder(uint16_t port);
// Answers every query waiting on the responder.
void answerQueries(int fd, const SessionAnswer& answer);

// Shared socket set-up: non-blocking, closed on exec.
int openSocket(int type);
std::string addressText(const sockaddr_in& a);

} // namespace platform::session
