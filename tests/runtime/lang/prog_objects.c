/* A user type with an integer, a string and a link to its own type: For Each
 * with a deletion inside the loop, the text form, and handles. */
#include "program.h"

static TV_USER_TYPE(thing, 3, &__tvIntType, &__tvStrType, &thing);

static TvObject* loop;
static TvObject* first;

void __MAIN(void) {
  for (int i = 0; i < 5; ++i) __tvObjNew(&thing)->fields[0] = i;
  for (int found = __tvObjEachFirst(&loop, &thing); found; found = __tvObjEachNext(&loop)) {
    _fdebuglog(__tvStrFromInt(loop->fields[0]));
    if (loop->fields[0] == 2) __tvObjDelete(loop);
  }
  __tvObjStore(&first, __tvObjFirst(&thing));
  __tvStrStore((RuntimeString**)&first->fields[1], __tvStrConst("a"));
  __tvObjStore((TvObject**)&first->fields[2], first);
  _fdebuglog(__tvObjToStr(first));
  int handle = __tvObjToHandle(first);
  _fdebuglog(__tvStrFromInt(__tvObjFromHandle(handle, &thing) == first));
  __tvObjDelete(first);
  _fdebuglog(__tvStrFromInt(__tvObjFromHandle(handle, &thing) == 0));
  _fdebuglog(__tvObjToStr(first));
  _fruntimestats();
  __tvObjStore(&first, 0);
  __tvObjDeleteEach(&thing);
  _fruntimestats();
}
