// Sprite: a model drawn as one quad, two units wide and high before scaling,
// oriented towards the camera by its view mode, with a rotation and a scale in
// the quad's own plane and a handle (the point of the quad at the entity's
// position). All sprites share one device mesh, grown 256 quads at a time;
// each owns a slot of four vertices and two triangles that every camera pass
// rewrites in world space, so the model's world-space flag is set.
#pragma once

#include "engine3d/world/model.h"

class Sprite : public Model {
public:
  // View modes: facing the camera, free, upright towards the camera's
  // direction, turning about the world's y axis. Others behave as free.
  enum ViewMode : int { kFixed = 1, kFree = 2, kUpright = 3, kUprightY = 4 };

  Sprite();
  // Model copy with the same handle, rotation, scale and view mode, not
  // captured, in a slot of its own.
  Sprite(const Sprite& other);
  // Gives the slot back; the last sprite frees the shared mesh.
  ~Sprite() override;

  Entity* clone() const override { return new Sprite(*this); }
  Sprite* asSprite() override { return this; }
  void capture() override;
  // Tweens rotation and scale as well as the alpha.
  bool beginRender(float tween) override;
  void render(const RenderContext& rc) override;

  // Radians in the quad's plane.
  void setRotation(float angle) { rotation_ = angle; }
  void setScale(float x, float y) { scaleX_ = x, scaleY_ = y; }
  // In quad units: (-1, 1) puts the top-left corner at the entity's position.
  void setHandle(float x, float y) { handleX_ = x, handleY_ = y; }
  void setViewMode(int mode) { viewMode_ = mode; }

  float getRotation() const { return rotation_; }
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  float getHandleX() const { return handleX_; }
  float getHandleY() const { return handleY_; }
  int getViewMode() const { return viewMode_; }
  int getSlot() const { return slot_; }

  // The corners (top left, top right, bottom right, bottom left) in world
  // space as a pass with this camera would place them.
  void corners(const Transform& camera, Vector out[4]) const;

  // The shared pool, for inspection: slots made, slots free, the mesh.
  static int poolSlots();
  static int poolFree();
  static DeviceMesh* poolMesh();

private:
  float handleX_ = 0, handleY_ = 0;
  float rotation_ = 0;
  float scaleX_ = 1, scaleY_ = 1;
  float renderRotation_ = 0, renderScaleX_ = 1, renderScaleY_ = 1;
  int viewMode_ = kFixed;
  int slot_ = 0;
  bool spriteCaptured_ = false;
};
