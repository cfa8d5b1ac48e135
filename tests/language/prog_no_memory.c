/* A string no memory can hold ends the run with the memory error, through the
 * debugger like every runtime error; an empty one costs nothing. */
#include "program.h"

void __MAIN(void) {
  _fdebuglog(__tvStrFromInt(_flen(_fstring(__tvStrConst(""), 0x7fffffff))));
  _fdebuglog(_fstring(__tvStrConst("ab"), 2));
  __tvStrRelease(_fstring(__tvStrConst("ab"), 0x7fffffff));
  _fdebuglog(__tvStrConst("not reached"));
}
