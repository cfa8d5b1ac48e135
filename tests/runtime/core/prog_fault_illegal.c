/* Gives the shared fault program FAULT 3, ahead of its include. */
#define FAULT 3
#include "prog_faults.inc"
