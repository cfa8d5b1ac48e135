// The terrain entity: grid access with its bounds, drawing and collision
// handed to the terrain data, and the surface point under a world position.
#include "content3d/terrain/terrain_entity.h"

#include <cmath>

#include "content3d/terrain/terrain_collision.h"

Terrain::Terrain(int shift) : data_(std::make_unique<TerrainData>(shift)) {}

Terrain::~Terrain() = default;

bool Terrain::collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t) {
  return collideTerrain(*data_, sweep, radius, c, t);
}

void Terrain::render(const RenderContext& rc) { data_->render(*this, rc); }

void Terrain::setHeight(int x, int z, float height, bool realtime) {
  if (inGrid(x, z)) data_->setHeight(x, z, height, realtime);
}

float Terrain::getHeight(int x, int z) const { return inGrid(x, z) ? data_->getHeight(x, z) : 0.0f; }

Vector Terrain::surfacePoint(const Vector& world) {
  const Transform& w = getWorldTransform();
  const Vector l = w.inverse().apply(world);
  const float fx0 = std::floor(l.x), fz0 = std::floor(l.z);
  // Far outside the grid every height reads 0; keep the indices in range.
  const int ix = fx0 > -2 && fx0 < float(getSize()) + 2 ? int(fx0) : -2;
  const int iz = fz0 > -2 && fz0 < float(getSize()) + 2 ? int(fz0) : -2;
  const float fx = l.x - fx0, fz = l.z - fz0;
  const float h00 = getHeight(ix, iz), h10 = getHeight(ix + 1, iz);
  const float h01 = getHeight(ix, iz + 1), h11 = getHeight(ix + 1, iz + 1);
  const float h0 = h00 + (h10 - h00) * fx;
  const float h1 = h01 + (h11 - h01) * fx;
  return w.apply({l.x, h0 + (h1 - h0) * fz, l.z});
}
