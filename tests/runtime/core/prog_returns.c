/* Returns from its main code after a statement hook and a function's enter and leave. */
#include "program.h"

void __MAIN(void) {
  __tvDebugStmt(7, 8);
  __tvDebugEnter(1, 2, 3);
  __tvDebugLeave();
}
