/* Files, banks and a UDP datagram to itself, as compiled code uses them; the
 * scratch directory comes as the command line. Ends by closing a file twice. */
#include "program.h"

static RuntimeString* dir;

static RuntimeString* inDir(const char* name) {
  return __tvStrConcat(__tvStrLoad(&dir), __tvStrConst(name));
}

static void logInt(int v) { _fdebuglog(__tvStrFromInt(v)); }

void __MAIN(void) {
  int f, bank, udp;
  __tvStrStore(&dir, _fcommandline());

  f = _fwritefile(inDir("/values.bin"));
  _fwriteint(f, 1234);
  _fwritestring(f, __tvStrConst("hello"));
  _fwritefloat(f, 2.5f);
  _fclosefile(f);

  f = _freadfile(inDir("/values.bin"));
  logInt(_freadint(f));
  _fdebuglog(_freadstring(f));
  _fdebuglog(__tvStrFromFloat(_freadfloat(f)));
  logInt(_feof(f));
  _fclosefile(f);
  logInt(_ffilesize(inDir("/values.bin")));

  bank = _fcreatebank(8);
  f = _freadfile(inDir("/values.bin"));
  logInt(_freadbytes(bank, f, 0, 8));
  _fclosefile(f);
  logInt(_fpeekint(bank, 4));

  udp = _fcreateudpstream(0);
  _fudptimeouts(2000);
  _fwritestring(udp, __tvStrConst("ping"));
  _fsendudpmsg(udp, 0x7F000001, 0);
  _fdebuglog(_fdottedip(_frecvudpmsg(udp)));
  _fdebuglog(_freadstring(udp));

  _fclosefile(f);
  _fdebuglog(__tvStrConst("closed twice"));
}
