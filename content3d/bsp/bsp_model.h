// BSPModel: the model entity of a BSP level. It shares one BSPData with all
// its copies, draws the level directly through the scene each camera pass
// (its own brush is not used: every surface has its own), switches between
// lightmapped and vertex-lit looks, sets the ambient colour the level is lit
// with, and answers polygon collisions and picks through the level's collider.
#pragma once

#include <memory>
#include <string>

#include "content3d/bsp/bsp_data.h"
#include "engine3d/world/model.h"

class BSPModel : public Model {
public:
  BSPModel(const std::string& file, float gammaAdjustment);
  // The Model part copied, the level shared.
  BSPModel(const BSPModel& other);
  ~BSPModel() override;

  Entity* clone() const override { return new BSPModel(*this); }
  BSPModel* asBSPModel() override { return this; }
  bool collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t) override;
  // Through the scene of the active graphics device.
  void render(const RenderContext& rc) override;

  // The level has a node tree.
  bool isLoaded() const { return data_->isLoaded(); }
  // Both belong to the shared level: a change shows in every copy.
  void setAmbientLight(const Vector& color) { data_->setAmbientLight(color); }
  void setLighting(bool on) { data_->setLighting(on); }

  BSPData& getData() const { return *data_; }
  long dataUseCount() const { return data_.use_count(); }

private:
  std::shared_ptr<BSPData> data_;
};

// What LoadBSP makes: a new level entity, not parented, registered or in the
// world, with texture names looked up in the file's directory while it is
// built; none when the file gives no level.
std::unique_ptr<BSPModel> loadBSP(const std::string& file, float gammaAdjustment);
