/* Defines its own _fend, which hides the End command. */
#include "program.h"

void _fend(void) { __tvDebugStmt(5, 5); }

void __MAIN(void) { _fend(); }
