/* A program that hosts a game, makes a player, talks to all, does not hear
 * itself, stops the game and then asks for a message without one. */
#include "program.h"

int _fhostnetgame(RuntimeString* game_name);
void _fstopnetgame(void);
int _fcreatenetplayer(RuntimeString* name);
RuntimeString* _fnetplayername(int player);
int _fnetplayerlocal(int player);
int _fsendnetmsg(int type, RuntimeString* msg, int from_player, int to_player, int reliable);
int _frecvnetmsg(void);
int _fnetmsgfrom(void);

void __MAIN(void) {
  _fdebuglog(__tvStrFromInt(_fhostnetgame(__tvStrConst("program game"))));
  int me = _fcreatenetplayer(__tvStrConst("me"));
  _fdebuglog(_fnetplayername(me));
  _fdebuglog(__tvStrFromInt(_fnetplayerlocal(me)));
  _fdebuglog(__tvStrFromInt(_fsendnetmsg(5, __tvStrConst("to all"), me, 0, 1)));
  _fdebuglog(__tvStrFromInt(_frecvnetmsg()));
  _fdebuglog(__tvStrFromInt(_fnetmsgfrom()));
  _fdebuglog(_fnetplayername(0));
  _fstopnetgame();
  _frecvnetmsg();
}
