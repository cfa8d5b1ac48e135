/* Opens a full-screen display and draws on the front buffer only, without a
 * flip: blue all over, a red rectangle at the top left. Then waits, pumping
 * the window's messages, until something ends the run. */
#include "program.h"

void __MAIN(void) {
  _fgraphics(640, 480, 32, 1);
  _fclscolor(0, 0, 255);
  _fcls();
  _fcolor(255, 0, 0);
  _frect(0, 0, 200, 150, 1);
  for (;;) _fdelay(10);
}
