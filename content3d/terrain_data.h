// TerrainData: the grid, error tree and device mesh behind one terrain. The
// grid is a square of 8-bit heights, 2^shift on a side, read with wrapping;
// the error tree holds, for every splittable triangle of the bintree over the
// grid, its height error and the highest grid point under it. Rendering
// (content3d/terrain_render.cpp) rebuilds a view-dependent triangulation from
// this every frame; collision (content3d/terrain_collision.cpp) walks the same
// tree.
//
// Terrain space: x and z run along the grid from 0 to size, one unit per cell;
// y is height from 0 to 1.
#pragma once

#include <cstdint>
#include <memory>

#include "engine3d/geometry.h"
#include "engine3d/render_context.h"

class DeviceMesh;
class Model;

// A vertex of the bintree at a grid point: its grid coordinates, its position
// in terrain space and the height morphing starts from.
struct TerrainVertex {
  int16_t gridX = 0, gridZ = 0;
  float x = 0, y = 0, z = 0;
  float startHeight = 0;

  Vector position() const { return {x, y, z}; }
};

// The largest grid: 16-bit grid coordinates must reach size itself.
inline constexpr int kMaxTerrainShift = 14;
// The most vertices one frame can address: triangles index them in 16 bits.
inline constexpr int kMaxTerrainVertices = 65536;

class TerrainData {
public:
  // A flat zero grid of 2^shift (0 .. kMaxTerrainShift) on a side, detail
  // 2000 without morphing, shading off. Throws std::bad_alloc when the tables
  // do not fit in memory.
  explicit TerrainData(int shift);
  ~TerrainData();
  TerrainData(const TerrainData&) = delete;
  TerrainData& operator=(const TerrainData&) = delete;

  // Target triangles per frame; a new detail replaces the device mesh.
  void setDetail(int detail, bool morph);
  void setShading(bool on) { shading_ = on; }
  // Coordinates wrap; the byte stored is the low 8 bits of trunc(height * 255).
  // In real time the error tree follows at once around (x, z) as passed, else
  // it is rebuilt on the next render or collision.
  void setHeight(int x, int z, float height, bool realtime);
  float getHeight(int x, int z) const { return float(heightByte(x, z)) / 255.0f; }
  int getSize() const { return size_; }

  // One camera pass: refines, fills the device mesh and queues it on the model.
  void render(Model& model, const RenderContext& rc);

  // Grid and tree access for the renderer and the collision walk.
  uint8_t heightByte(int x, int z) const { return heights_[size_t(((z & mask_) << shift_) | (x & mask_))]; }
  // The vertex of grid point (x, z), unwrapped, with the wrapped height.
  TerrainVertex vertexAt(int x, int z) const;
  // v(0,0), v(size,0), v(size,size), v(0,size): all take the height of (0,0).
  void cornerVertices(TerrainVertex (&v)[4]) const;
  int treeEntries() const { return treeEntries_; }
  uint8_t errorByte(int k) const { return uint8_t(errorTree_[size_t(k)] & 0xFF); }
  uint8_t maxHeightByte(int k) const { return uint8_t(errorTree_[size_t(k)] >> 8); }
  bool treeValid() const { return treeValid_; }
  // Rebuilds the whole tree when a height changed without the real-time flag.
  void ensureTree();
  Vector shadingNormal(int x, int z) const;

  int getDetail() const { return detail_; }
  bool getMorph() const { return morph_; }
  bool getShading() const { return shading_; }
  DeviceMesh* getDeviceMesh() const { return mesh_; }
  int meshVertexCapacity() const { return meshVertices_; }
  int meshTriangleCapacity() const { return meshTriangles_; }

private:
  struct GridPoint {
    int x, z;
  };
  // The tree entry of triangle k (apex a, hypotenuse b-c) and its subtree,
  // built afresh, or with a changed grid point only where it lies inside.
  uint16_t treeEntry(int k, const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c,
                     const GridPoint* changed);
  void refreshTree(const GridPoint* changed);
  // Replaces the device mesh by one of the current capacities.
  void remakeMesh();
  void freeMesh();

  std::unique_ptr<uint8_t[]> heights_;
  std::unique_ptr<uint16_t[]> errorTree_;
  DeviceMesh* mesh_ = nullptr; // made and freed through the active graphics device
  int size_;
  int shift_;
  int mask_;
  int treeEntries_;
  int detail_ = 0;
  int meshVertices_ = 0;
  int meshTriangles_ = 0;
  bool morph_ = false;
  bool shading_ = false;
  bool treeValid_ = true;
};

// Error byte of a height error e (in units of the height range): 255 from 1
// up, else ceil((e - 1e-6) * 255), so exact multiples of 1/255 stay exact.
uint8_t terrainErrorByte(float e);
// Byte of the highest of three heights, rounded up.
uint8_t terrainMaxByte(float a, float b, float c);
