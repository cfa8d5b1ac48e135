/* Defines FAULT as 8 for the shared source included below. */
#define FAULT 8
#include "prog_faults.inc"
