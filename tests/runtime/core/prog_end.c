/* Calls End; the code after it never runs. */
#include "program.h"

void __MAIN(void) {
  _fend();
  __tvDebugStmt(99, 99);
}
