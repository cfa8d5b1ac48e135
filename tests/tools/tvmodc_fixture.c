/* A small program for the module converter's tests: a global data symbol,
 * zeroed data, two string constants, a call into the module and calls to
 * run-time symbols. _1 is a global whose name the converter's labels must
 * avoid. */
#include "program.h"

RuntimeString* __tvStrConst(const char* text);

int _vcounter = 0x12345678;
int _1 = 1;
int _atable[16];
static int hidden[4];

int _fbump(int by) {
  hidden[1] += by;
  _atable[3] = _1;
  return _vcounter += hidden[1];
}

void __MAIN(void) {
  __tvStrConst("first");
  __tvStrConst("second");
  _fbump(2);
  _fend();
}
