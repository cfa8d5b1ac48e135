/* Defines FAULT as 6 for the shared source included below. */
#define FAULT 6
#include "prog_faults.inc"
