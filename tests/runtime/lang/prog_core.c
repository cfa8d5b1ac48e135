/* Environment, a wait on a handle that is no timer, the command line, and a
 * runtime error whose message is longer than 255 characters. */
#include "program.h"

#define TEN "0123456789"
#define HUNDRED TEN TEN TEN TEN TEN TEN TEN TEN TEN TEN

void __MAIN(void) {
  _fsetenv(__tvStrConst("TORVA_PROGRAM_ENV"), __tvStrConst("from the program"));
  _fdebuglog(_fgetenv(__tvStrConst("TORVA_PROGRAM_ENV")));
  _fdebuglog(__tvStrFromInt(_fwaittimer(0)));
  _fdelay(0);
  _fapptitle(__tvStrConst("title"), 0);
  _fdebuglog(_fcommandline());
  _fruntimeerror(__tvStrConst(HUNDRED HUNDRED HUNDRED));
}
