// Making terrains for the terrain commands: of a grid size, or from a
// heightmap image whose brightest channel gives each grid point's height.
// Both raise their runtime errors in every mode, not only with the debug flag,
// and return a detached, unregistered terrain that the caller owns.
#pragma once

#include <string>

class Terrain;

// The shift s with 2^s == size, or -1 when size is not a power of two (0 and
// negative sizes included) or larger than the grid allows.
int terrainGridShift(int size);

// A flat terrain of grid_size on a side; "Illegal terrain size" unless it is
// a power of two that the grid can hold.
Terrain* createTerrain(int gridSize);

// A terrain from an image file (a program's path): the image's top row becomes
// the far edge z = size - 1. "Unable to load heightmap image" when it cannot
// be read (or no display is open), "Terrain must be square", "Illegal terrain
// size".
Terrain* loadTerrain(const std::string& file);
