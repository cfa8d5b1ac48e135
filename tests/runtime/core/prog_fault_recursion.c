/* The shared fault program, built here with FAULT as 2. */
#define FAULT 2
#include "prog_faults.inc"
