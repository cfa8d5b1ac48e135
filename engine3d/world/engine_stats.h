// Engine statistics read by Stats3D: entry 0 counts the triangles that mesh
// collision tested since the last world update began; entries 1 and 2 are the
// vertex and triangle high-water marks of terrain rendering.
#pragma once

enum EngineStat : int { kStatCollisionTriangles = 0, kStatTerrainVertices = 1, kStatTerrainTriangles = 2 };
inline constexpr int kEngineStatCount = 3;

extern float engineStats[kEngineStatCount];
