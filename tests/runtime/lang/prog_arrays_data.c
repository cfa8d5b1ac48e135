/* Dim and Undim of a string array and a two-dimensional grid, then DATA read
 * into integers, floats and strings until it runs out. */
#include "program.h"

static TV_ARRAY(names, 1) = {0, 3, 1, {4}};
static TV_ARRAY(grid, 2) = {0, 1, 2, {2, 3}};

static const TvData data[] = {
    {1, (const void*)5},        /* integer 5 */
    {2, (const void*)0x402CCCCD}, /* float 2.7 */
    {2, (const void*)0xC02CCCCD}, /* float -2.7 */
    {4, "12abc"},
    {4, "1.5"},
    {0, 0},
};

static void logInt(int n) { _fdebuglog(__tvStrFromInt(n)); }

void __MAIN(void) {
  __tvDimArray(&names);
  __tvStrStore((RuntimeString**)&names.data[0], __tvStrConst("a"));
  __tvStrStore((RuntimeString**)&names.data[2], __tvStrConst("b"));
  __tvStrStore((RuntimeString**)&names.data[4], __tvStrConst("c"));
  _fruntimestats();
  names.dim[0] = 9; /* the next Dim's bound, written before the Undim */
  __tvUndimArray(&names);
  _fruntimestats();

  __tvDimArray(&grid);
  logInt(grid.dim[0]);
  logInt(grid.dim[1]);
  grid.data[1 + grid.dim[0] * 2] = 77; /* grid(1,2) */
  logInt(grid.data[7]);

  __tvRestore(data);
  logInt(__tvReadInt());
  logInt(__tvReadInt());
  logInt(__tvReadInt());
  _fdebuglog(__tvStrFromFloat(__tvReadFloat()));
  _fdebuglog(__tvReadStr());
  _fdebuglog(__tvReadStr());
}
