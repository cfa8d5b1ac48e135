/* Strings as compiled code handles them: a global string variable, temporary
 * strings passed to commands, and the active count at the end. */
#include "program.h"

static RuntimeString* name;

static RuntimeString* boolText(int b) { return __tvStrFromInt(b != 0); }

void __MAIN(void) {
  __tvStrStore(&name, __tvStrConcat(__tvStrConst("n="), __tvStrFromInt(42)));
  _fdebuglog(__tvStrLoad(&name));
  _fdebuglog(boolText(__tvStrCompare(__tvStrConst("abc"), __tvStrConst("abd")) < 0));
  _fdebuglog(boolText(__tvStrCompare(__tvStrLoad(&name), __tvStrConst("n=42")) == 0));
  _fdebuglog(_freplace(__tvStrConst("aaa"), __tvStrConst("a"), __tvStrConst("aa")));
  _fdebuglog(_fmid(__tvStrLoad(&name), 3, -1));
  _fdebuglog(__tvStrFromFloat(_fsqr(2.25f) + __tvStrToFloat(__tvStrConst("0.25"))));
  _fruntimestats();
  __tvStrRelease(_fleft(__tvStrConst("x"), -1));
  _fdebuglog(__tvStrConst("not reached"));
}
