/* Draws into two images through their buffers, tests them for overlap and
 * collision, saves a frame to the file named on the command line, rotates one,
 * and ends by drawing an image it has freed. */
#include "program.h"

void __MAIN(void) {
  int a, b;
  _fgraphics(64, 48, 0, 2);
  a = _fcreateimage(8, 8, 2);
  b = _fcreateimage(4, 4, 1);
  _fsetbuffer(_fimagebuffer(a, 1));
  _fcolor(255, 0, 0);
  _frect(2, 2, 4, 4, 1);
  _fsetbuffer(_fimagebuffer(b, 0));
  _fcolor(0, 255, 0);
  _frect(0, 0, 1, 1, 1);
  _fsetbuffer(_ffrontbuffer());
  _fdebuglog(__tvStrFromInt(_fimagesoverlap(a, 0, 0, b, 6, 6)));
  _fdebuglog(__tvStrFromInt(_fimagescollide(a, 0, 0, 1, b, 5, 5, 0)));
  _fdebuglog(__tvStrFromInt(_fimagescollide(a, 0, 0, 1, b, 6, 6, 0)));
  _fdebuglog(__tvStrFromInt(_fsaveimage(a, _fcommandline(), 1)));
  _fmidhandle(a);
  _frotateimage(b, 90.0f);
  _fdrawimage(a, 32, 24, 1);
  _fdebuglog(__tvStrFromInt(_freadpixel(32, 24, 0)));
  _fdebuglog(__tvStrFromInt(_fimagewidth(b)));
  _ffreeimage(b);
  _fdrawimage(b, 0, 0, 0);
}
