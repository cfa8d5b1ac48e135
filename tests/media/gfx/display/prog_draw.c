/* Draws in a small window, presents, saves the front buffer to the file named on
 * the command line and reads a pixel back; then asks for a display mode that
 * does not exist. */
#include "program.h"

void __MAIN(void) {
  _fgraphics(64, 48, 0, 2);
  _fclscolor(0, 0, 128);
  _fcls();
  _fcolor(255, 255, 0);
  _frect(4, 4, 10, 10, 1);
  _fcolor(0, 255, 0);
  _fline(0, 47, 63, 47);
  _fcolor(255, 0, 0);
  _foval(30, 10, 20, 20, 1);
  _fflip(0);
  _fdebuglog(__tvStrFromInt(_fsavebuffer(_ffrontbuffer(), _fcommandline())));
  _fdebuglog(__tvStrFromInt(_freadpixel(5, 5, 0)));
  _fdebuglog(__tvStrFromInt(_fgraphicswidth()));
  _fgraphics(64, 48, 0, 9);
}
