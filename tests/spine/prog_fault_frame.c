/* Defines FAULT as 7 for the shared source included below. */
#define FAULT 7
#include "prog_faults.inc"
