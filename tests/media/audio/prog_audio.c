/* Sounds as a program uses them: load (the file's path is the command line),
 * a default changed before playing, the channel heard to its end, the CD
 * channel, and a setting on a freed sound. */
#include "program.h"

static void logInt(int n) { _fdebuglog(__tvStrFromInt(n)); }

void __MAIN(void) {
  int sound = _floadsound(_fcommandline());
  int channel, cd, i;
  logInt(sound != 0);
  _fsoundvolume(sound, 0.5f);
  channel = _fplaysound(sound);
  logInt(_fchannelplaying(channel));
  for (i = 0; i < 500 && _fchannelplaying(channel); ++i) _fdelay(10);
  logInt(_fchannelplaying(channel));
  logInt(_fplaysound(0));
  cd = _fplaycdtrack(1, 1);
  logInt(cd != 0 && cd == _fplaycdtrack(2, 2));
  _ffreesound(sound);
  _fsoundpan(sound, 1.0f);
}
