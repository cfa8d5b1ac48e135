// Model: the object that is drawn. It adds the appearance (a model brush the
// appearance commands change and the render brush derived from it for each
// camera pass), a tweened alpha, distance fading, a drawing order, and two
// render queues (opaque and transparent) that a concrete model's render fills
// with pieces of geometry for the world renderer to draw through the Scene.
#pragma once

#include <vector>

#include "engine3d/scene/brush.h"
#include "engine3d/world/object.h"
#include "engine3d/world/render_context.h"

class DeviceMesh;
class Scene;
class Sprite;
class Terrain;
class PlaneModel;
class MeshModel;
class MD2Model;
class BSPModel;

// One queued draw: a range of a device mesh and the brush to draw it with.
// Items come from a process-wide pool of blocks of 256 that are never freed.
struct RenderItem {
  DeviceMesh* mesh = nullptr;
  int firstVertex = 0, vertexCount = 0;
  int firstTriangle = 0, triangleCount = 0;
  Brush brush;
  int queue = 0; // 0 opaque, 1 transparent
  RenderItem* nextFree = nullptr;
};

class Model : public Object {
public:
  enum Queue : int { kOpaque = 0, kTransparent = 1 };

  // Object copy plus order, world-space flag, model brush (shared), captured
  // alpha and auto-fade; a fresh render brush and empty queues.
  Model(const Model& other);
  ~Model() override;

  Model* asModel() override { return this; }
  void capture() override;
  // Tweens the alpha; false when it is 0 or less.
  bool beginRender(float tween) override;

  // The render brush for a camera pass, faded by distance; false when the
  // model is faded out.
  bool prepareRender(const Vector& cameraPosition);
  virtual void setRenderBrush(const Brush& brush);
  virtual void render(const RenderContext& rc);

  virtual Sprite* asSprite() { return nullptr; }
  virtual Terrain* asTerrain() { return nullptr; }
  virtual PlaneModel* asPlaneModel() { return nullptr; }
  virtual MeshModel* asMeshModel() { return nullptr; }
  virtual MD2Model* asMD2Model() { return nullptr; }
  virtual BSPModel* asBSPModel() { return nullptr; }

  // Appearance: each changes the model brush and marks it changed.
  virtual void setBrush(const Brush& brush);
  virtual void setColor(const Vector& color);
  virtual void setAlpha(float alpha);
  virtual void setShininess(float shininess);
  virtual void setTexture(int layer, const Texture& texture, int frame);
  virtual void setBlend(int blend);
  virtual void setFX(int fx);

  // Queue a range with the render brush or a given brush; the resolved blend
  // picks the queue.
  void enqueue(DeviceMesh* mesh, int firstVertex, int vertexCount, int firstTriangle, int triangleCount);
  void enqueueWithBrush(DeviceMesh* mesh, int firstVertex, int vertexCount, int firstTriangle,
                        int triangleCount, const Brush& brush);
  // Draws a queue last queued first and empties it; the caller has set the
  // world matrix.
  void flushQueue(Scene& scene, int queue);
  bool queueEmpty(int queue) const { return queues_[queue].empty(); }

  int getOrder() const { return order_; }
  void setOrder(int order) { order_ = order; }
  bool isWorldSpace() const { return worldSpace_; }
  void setWorldSpace(bool on) { worldSpace_ = on; }
  void setAutoFade(float near, float far) { autoFade_ = true, fadeNear_ = near, fadeFar_ = far; }
  const Brush& getModelBrush() const { return brush_; }
  const Brush& getRenderBrush() const { return renderBrush_; }
  float getRenderAlpha() const { return renderAlpha_; }

protected:
  Model() = default; // only as the base of a concrete model

private:
  void changed() { brushChanged_ = true; }

  int order_ = 0;
  bool worldSpace_ = false;
  Brush brush_;
  Brush renderBrush_;
  bool brushChanged_ = true;
  float capturedAlpha_ = 1;
  float renderAlpha_ = 1;
  bool autoFade_ = false;
  float fadeNear_ = 0, fadeFar_ = 0;
  std::vector<RenderItem*> queues_[2];
};
