/* Builds the shared fault program with FAULT 1, defined before the include. */
#define FAULT 1
#include "prog_faults.inc"
