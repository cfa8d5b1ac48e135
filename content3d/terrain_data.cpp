// The terrain grid and its error tree: heights with wrapping reads, the full
// tree build and the real-time update around one changed grid point, the
// detail with its device mesh, and the shading normal of a grid point.
#include "content3d/terrain_data.h"

#include <algorithm>
#include <cmath>

#include "content3d/terrain_working_state.h"
#include "media/device_mesh.h"
#include "media/graphics_device.h"
#include "media/graphics_module.h"
#include "runtime/float_truncation.h"

namespace {

uint16_t entry(uint8_t error, uint8_t maxHeight) { return uint16_t(error | (maxHeight << 8)); }
uint8_t entryError(uint16_t e) { return uint8_t(e & 0xFF); }
uint8_t entryMax(uint16_t e) { return uint8_t(e >> 8); }

} // namespace

uint8_t terrainErrorByte(float e) {
  if (e >= 1) return 255;
  return uint8_t(std::ceil((e - 1e-6f) * 255.0f));
}

uint8_t terrainMaxByte(float a, float b, float c) {
  const float m = std::max({a, b, c});
  if (m >= 1) return 255;
  return uint8_t(std::ceil(m * 255.0f));
}

TerrainData::TerrainData(int shift)
    : size_(1 << shift), shift_(shift), mask_((1 << shift) - 1), treeEntries_(2 << (2 * shift)) {
  heights_ = std::make_unique<uint8_t[]>(size_t(size_) * size_t(size_)); // zeroed
  errorTree_ = std::make_unique<uint16_t[]>(size_t(treeEntries_));
  setDetail(2000, false);
}

TerrainData::~TerrainData() {
  freeMesh();
  if (terrainState().currentTerrain == this) terrainState().currentTerrain = nullptr;
}

void TerrainData::freeMesh() {
  if (mesh_ && activeGraphicsDevice && activeGraphicsDevice->verifyMesh(mesh_)) activeGraphicsDevice->freeMesh(mesh_);
  mesh_ = nullptr;
}

void TerrainData::remakeMesh() {
  freeMesh();
  if (activeGraphicsDevice) mesh_ = activeGraphicsDevice->createMesh(meshVertices_, meshTriangles_, 0);
}

void TerrainData::setDetail(int detail, bool morph) {
  morph_ = morph;
  if (detail == detail_) return;
  detail_ = detail;
  // Vertices carry 16-bit indices, so no frame uses more than 65,536 of them:
  // a larger detail asks for no more pool or mesh than that (a render still
  // grows the mesh to what a frame needs).
  const int capacity = std::min(detail, kMaxTerrainVertices - 32) + 32;
  terrainState().reservePool(capacity);
  meshVertices_ = meshTriangles_ = capacity;
  remakeMesh();
}

void TerrainData::setHeight(int x, int z, float height, bool realtime) {
  heights_[size_t(((z & mask_) << shift_) | (x & mask_))] = uint8_t(truncateToInt(height * 255.0f));
  if (!treeValid_) return;
  if (!realtime) {
    treeValid_ = false;
    return;
  }
  // Only the triangles around the point as passed are refreshed: after a
  // change at column 0 those along column size, which read the same byte
  // through the wrap, keep their entries (their heights read right either way;
  // only their refinement stays as it was).
  const GridPoint p{x, z};
  refreshTree(&p);
}

TerrainVertex TerrainData::vertexAt(int x, int z) const {
  TerrainVertex v;
  v.gridX = int16_t(x), v.gridZ = int16_t(z);
  v.x = float(x), v.z = float(z);
  v.y = v.startHeight = getHeight(x, z);
  return v;
}

void TerrainData::cornerVertices(TerrainVertex (&v)[4]) const {
  v[0] = vertexAt(0, 0);
  v[1] = vertexAt(size_, 0);
  v[2] = vertexAt(size_, size_);
  v[3] = vertexAt(0, size_);
}

uint16_t TerrainData::treeEntry(int k, const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c,
                               const GridPoint* changed) {
  const uint8_t corners = terrainMaxByte(a.y, b.y, c.y);
  if (k >= treeEntries_) return entry(0, corners);
  if (changed) {
    // Outside the triangle (integer grid coordinates, edges inside) nothing changed.
    const int px = changed->x, pz = changed->z;
    if ((pz - a.gridZ) * (b.gridX - a.gridX) + (px - a.gridX) * (a.gridZ - b.gridZ) < 0 ||
        (px - b.gridX) * (b.gridZ - c.gridZ) + (pz - b.gridZ) * (c.gridX - b.gridX) < 0 ||
        (pz - c.gridZ) * (a.gridX - c.gridX) + (px - c.gridX) * (c.gridZ - a.gridZ) < 0)
      return errorTree_[size_t(k)];
  }
  const TerrainVertex m = vertexAt((b.gridX + c.gridX) / 2, (b.gridZ + c.gridZ) / 2);
  const uint8_t own = terrainErrorByte(std::fabs(m.y - (b.y + c.y) * 0.5f));
  const uint16_t c0 = treeEntry(2 * k, m, c, a, changed);
  const uint16_t c1 = treeEntry(2 * k + 1, m, a, b, changed);
  const uint16_t e = entry(std::max({own, entryError(c0), entryError(c1)}),
                           std::max({corners, entryMax(c0), entryMax(c1)}));
  errorTree_[size_t(k)] = e;
  return e;
}

void TerrainData::ensureTree() {
  if (treeValid_) return;
  refreshTree(nullptr);
  treeValid_ = true;
}

void TerrainData::refreshTree(const GridPoint* changed) {
  TerrainVertex v[4];
  cornerVertices(v);
  treeEntry(2, v[1], v[2], v[0], changed);
  treeEntry(3, v[3], v[0], v[2], changed);
}

Vector TerrainData::shadingNormal(int x, int z) const {
  const auto at = [this](int gx, int gz) { return Vector(float(gx), getHeight(gx, gz), float(gz)); };
  const Vector p = at(x, z);
  const Vector n = at(x, z - 1).sub(p), e = at(x + 1, z).sub(p);
  const Vector s = at(x, z + 1).sub(p), w = at(x - 1, z).sub(p);
  const Vector sum = n.cross(w).normalized().add(w.cross(s).normalized()).add(s.cross(e).normalized()).add(
      e.cross(n).normalized());
  return sum.normalized();
}
