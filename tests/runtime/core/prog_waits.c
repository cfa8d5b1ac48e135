/* Pumps through statement hooks until the run is ended or stopped. */
#include "program.h"

void __MAIN(void) {
  for (int i = 0; i < 400; ++i) {
    __tvDebugStmt(i, 0);
    _fdelay(5);
  }
}
