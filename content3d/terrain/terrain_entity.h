// Terrain: the model entity that owns one TerrainData. It draws through the
// terrain renderer and answers polygon collisions and picks by walking the
// terrain's bintree. Its grid spans 0 .. size in x and z of its own space and
// 0 .. 1 in y; the entity's transform places and scales it in the world.
// Copying a terrain (CopyEntity) gives a plain object without the terrain.
//
// The entry points of the terrain commands are createTerrain and loadTerrain
// (content3d/terrain/terrain_loading.h).
#pragma once

#include <memory>

#include "content3d/terrain/terrain_data.h"
#include "engine3d/world/model.h"

class Terrain : public Model {
public:
  // A flat zero grid of 2^shift on a side (0 .. kMaxTerrainShift); throws
  // std::bad_alloc when its tables do not fit in memory.
  explicit Terrain(int shift);
  ~Terrain() override;

  Terrain* asTerrain() override { return this; }
  bool collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t) override;
  void render(const RenderContext& rc) override;

  void setDetail(int detail, bool morph) { data_->setDetail(detail, morph); }
  void setShading(bool on) { data_->setShading(on); }
  // Grid coordinates 0 .. size; size itself wraps to 0. Others are ignored
  // (setHeight) or read as 0 (getHeight).
  void setHeight(int x, int z, float height, bool realtime);
  float getHeight(int x, int z) const;
  int getSize() const { return data_->getSize(); }

  // The point of the terrain's surface above or below a world point, in world
  // space: heights interpolated between the four surrounding grid points.
  Vector surfacePoint(const Vector& world);

  TerrainData& data() const { return *data_; }

private:
  bool inGrid(int x, int z) const { return x >= 0 && z >= 0 && x <= getSize() && z <= getSize(); }

  std::unique_ptr<TerrainData> data_;
};
