/* Waits forever, pumping the window's messages, until something ends the run. */
#include "program.h"

void __MAIN(void) {
  for (;;) _fdelay(10);
}
