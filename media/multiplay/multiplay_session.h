// The one multiplayer session of a run and the three ways to open it: the
// "Start Multiplayer Game" dialog, hosting a game by name, and joining a game
// by name at an address. A game is in progress while the session exists.
#pragma once

#include <string>

namespace platform {
class NetSession;
}

namespace multiplay {

// What opening a session gave.
enum NetStartResult : int { kNoSession = 0, kJoined = 1, kCreated = 2 };

// The session, null when there is none.
platform::NetSession* session();
// Makes the session object when there is none; true when one is present.
bool openSession();
// Leaves and forgets the session; nothing when there is none.
void closeSession();

// The dialog; 0 when it was cancelled or could not be shown.
int runNetGameDialog();
// 2 when the game was created, else 0 with no session left.
int hostNetGame(const std::string& name);
// 1 when the first game of that exact name found at the address was joined,
// else 0 with no session left.
int joinNetGame(const std::string& name, const std::string& address);

} // namespace multiplay
