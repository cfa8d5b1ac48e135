/* Prints without ever asking for a display mode, writes, moves the cursor and
 * saves the front buffer to the file named on the command line. */
#include "program.h"

void __MAIN(void) {
  _fprint(__tvStrConst("first"));
  _fwrite(__tvStrConst("ab"));
  _fprint(__tvStrConst("c"));
  _flocate(-10, 100);
  _fcolor(255, 0, 0);
  _fwrite(__tvStrConst("red"));
  _fdebuglog(__tvStrFromInt(_fgraphicswidth()));
  _fdebuglog(__tvStrFromInt(_ffontheight()));
  _fdebuglog(__tvStrFromInt(_fsavebuffer(_ffrontbuffer(), _fcommandline())));
}
