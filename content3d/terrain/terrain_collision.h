// Terrain collision: swept spheres and rays against a terrain by walking its
// triangle bintree. A triangle whose error is not zero stands for its whole
// subtree and is pruned by its height-range box (y from 0 to the highest
// grid point under it); the walk descends only where the query reaches and
// tests just the exact triangles there, so no mesh is ever built.
#pragma once

#include "content3d/terrain/terrain_data.h"
#include "engine3d/geom/collision.h"

// The swept sphere (radius > 0) or ray (radius 0) from sweep.o along
// sweep.dir against the terrain placed by the world transform w; true when
// it stored an earlier contact in c.
bool collideTerrain(TerrainData& terrain, const LineSegment& sweep, float radius, Collision& c, const Transform& w);

// Whether the terrain-space segment passes through the box, clipped against
// its faces in turn (x >= min, z >= min, y <= max, x <= max, z <= max,
// y >= min); touching counts.
bool segmentHitsBox(const LineSegment& segment, const Box& box);

// The sphere walk's test of one exact triangle (apex a, hypotenuse b-c) in
// terrain space against the terrain-space query box; corners that coincide
// are reported to the debugger log as "OUCH!" before the test goes on.
bool sphereHitsExactTriangle(const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c,
                             const Box& query, const LineSegment& sweep, float radius, Collision& col,
                             const Transform& w);
