/* Calls a command that does not exist. */
#include "program.h"

void _fnosuchcommand(void);

void __MAIN(void) { _fnosuchcommand(); }
