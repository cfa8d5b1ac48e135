/* Defines FAULT as 5 for the shared source included below. */
#define FAULT 5
#include "prog_faults.inc"
