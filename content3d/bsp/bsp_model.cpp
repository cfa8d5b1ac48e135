// BSP level entities: sharing the level between copies, drawing it through the
// active scene, colliding with its faces, and the loader entry.
#include "content3d/bsp/bsp_model.h"

#include "engine3d/scene/scene.h"
#include "engine3d/scene/texture_cache.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "platform/system/program_path.h"
#include "runtime/core/text_conversions.h"

bool BSPData::collide(const LineSegment& sweep, float radius, Collision& c, const Transform& modelToWorld) const {
  return collider_ && collider_->collide(sweep, radius, c, modelToWorld);
}

BSPModel::BSPModel(const std::string& file, float gammaAdjustment)
    : data_(std::make_shared<BSPData>(file, gammaAdjustment)) {}

BSPModel::BSPModel(const BSPModel& other) : Model(other), data_(other.data_) {}

BSPModel::~BSPModel() = default;

bool BSPModel::collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t) {
  return data_->collide(sweep, radius, c, t);
}

void BSPModel::render(const RenderContext& rc) {
  Scene* scene = activeGraphicsDevice ? sceneOf(*activeGraphicsDevice) : nullptr;
  if (scene) data_->render(*scene, getRenderTransform(), rc);
}

std::unique_ptr<BSPModel> loadBSP(const std::string& file, float gammaAdjustment) {
  // A level names many textures in a few folders, most often missing ones:
  // each folder is read once for the whole load.
  ProgramPathScope paths;
  setTexturePath(directoryPart(file));
  auto model = std::make_unique<BSPModel>(file, gammaAdjustment);
  setTexturePath("");
  if (!model->isLoaded()) return nullptr;
  return model;
}
