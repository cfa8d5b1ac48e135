/* Plays the movie named on the command line to its end in a small window,
 * counting the frames drawn, and closes it. */
#include "program.h"

void __MAIN(void) {
  int movie, frames = 0;
  _fgraphics(64, 48, 0, 2);
  movie = _fopenmovie(_fcommandline());
  _fdebuglog(__tvStrFromInt(_fmoviewidth(movie)));
  _fdebuglog(__tvStrFromInt(_fmovieheight(movie)));
  while (_fdrawmovie(movie, 0, 0, -1, -1)) frames = frames + 1;
  _fdebuglog(__tvStrFromInt(frames));
  _fdebuglog(__tvStrFromInt(_fmovieplaying(movie)));
  _fclosemovie(movie);
  _fdebuglog(__tvStrFromInt(_fmoviewidth(movie)));
}
