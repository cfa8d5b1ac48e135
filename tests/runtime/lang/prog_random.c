/* The random sequence after start-up, and after SeedRnd 65536. Rand(0, 65535)
 * shows the generator's low 16 bits. */
#include "program.h"

void __MAIN(void) {
  for (int i = 0; i < 4; ++i) _fdebuglog(__tvStrFromInt(_frand(0, 65535)));
  _fseedrnd(65536);
  for (int i = 0; i < 4; ++i) _fdebuglog(__tvStrFromInt(_frand(0, 65535)));
}
