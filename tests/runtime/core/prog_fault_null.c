/* Compiles the shared fault program with FAULT defined as 0. */
#define FAULT 0
#include "prog_faults.inc"
