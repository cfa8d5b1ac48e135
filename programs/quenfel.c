/* Quenfel: the carried program. */
#include "program.h"

void __MAIN(void) {
  _fdelay(10);
}
