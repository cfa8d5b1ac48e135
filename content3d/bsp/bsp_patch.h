// Curved patch faces of BSP levels: a grid of quadratic Bezier control points
// (an odd number of them in each direction) tessellated in place by halving
// each three-point segment, first along the control rows, then along every
// grid column. The level draws patches at level 1 (five points for every three
// control points) and collides with them at level 0 (the control grid with
// its middle points moved onto the curve).
#pragma once

#include <vector>

#include "content3d/bsp/bsp_file.h"

// Position, normal, surface and lightmap coordinates averaged as floats; each
// colour byte as (a + b + 1) / 2.
BSPFileVertex averageVertices(const BSPFileVertex& a, const BSPFileVertex& b);

// Subdivides the quadratic segment v[a], v[a + stride], v[a + 2 stride] of the
// grid n times, writing the new points between them.
void subdivideCurve(std::vector<BSPFileVertex>& grid, int n, int a, int stride);

// The grid of a width x height patch (odd sizes of at least 3) at this level:
// (2^level (width - 1) + 1) x (2^level (height - 1) + 1) vertices, row by row.
std::vector<BSPFileVertex> tessellatePatch(const BSPFileVertex* controls, int width, int height, int level,
                                           int& gridWidth, int& gridHeight);
