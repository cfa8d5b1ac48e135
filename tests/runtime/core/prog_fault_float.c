/* Sets FAULT to 4 before including the shared fault program. */
#define FAULT 4
#include "prog_faults.inc"
