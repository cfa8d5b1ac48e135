// Model appearance, alpha tweening and distance fading, and the render queues
// with their pool of items.
#include "engine3d/world/model.h"

#include <memory>

#include "engine3d/scene/scene.h"

namespace {

// The pool of render items: blocks of 256 threaded onto a free list.
struct RenderItemPool {
  // Owns the memory of all items. Blocks are never removed, so item pointers held in queues stay
  // valid while the pool grows.
  std::vector<std::unique_ptr<RenderItem[]>> blocks;
  RenderItem* free = nullptr;

  RenderItem* take() {
    if (!free) {
      blocks.push_back(std::make_unique<RenderItem[]>(256));
      RenderItem* block = blocks.back().get();
      // Links the block into a chain ending in null, so a new block is made only once all 256
      // items are taken.
      for (int n = 0; n < 256; ++n) block[n].nextFree = n + 1 < 256 ? &block[n + 1] : nullptr;
      free = block;
    }
    RenderItem* item = free;
    free = item->nextFree;
    item->nextFree = nullptr;
    return item;
  }
  void give(RenderItem* item) {
    item->brush = Brush(); // releases the shared brush
    item->mesh = nullptr;
    item->nextFree = free;
    free = item;
  }
};

RenderItemPool& itemPool() {
  static RenderItemPool pool;
  return pool;
}

} // namespace

// Queued items are not copied: each belongs to one model, and a shared one would be returned to
// the pool twice.
Model::Model(const Model& other)
    : Object(other), order_(other.order_), worldSpace_(other.worldSpace_), brush_(other.brush_),
      capturedAlpha_(other.capturedAlpha_), autoFade_(other.autoFade_), fadeNear_(other.fadeNear_),
      fadeFar_(other.fadeFar_) {}

Model::~Model() {
  // Items still queued and never flushed go back to the pool here.
  for (auto& q : queues_)
    for (RenderItem* item : q) itemPool().give(item);
}

void Model::capture() {
  Object::capture();
  // Kept as the starting value from which beginRender() tweens.
  capturedAlpha_ = brush_.getAlpha();
}

bool Model::beginRender(float tween) {
  Object::beginRender(tween);
  float a = brush_.getAlpha();
  renderAlpha_ = a;
  // Captured 0.2, current 1 and tween 0.5 give 0.6. At tween 1 the current alpha is used as it is.
  if (tween != 1 && a != capturedAlpha_) renderAlpha_ = capturedAlpha_ + tween * (a - capturedAlpha_);
  return renderAlpha_ > 0;
}

bool Model::prepareRender(const Vector& cameraPosition) {
  float alpha = renderAlpha_;
  if (autoFade_) {
    float d = cameraPosition.distance(getRenderTransform().position);
    // Written as a negation so that a distance that is not a number is rejected too.
    if (!(d < fadeFar_)) return false;
    if (d >= fadeNear_) {
      // With a fade from 10 to 20, distance 15 halves the alpha. The divisor is positive here,
      // since the distance is at least fadeNear_ and below fadeFar_.
      alpha *= 1 - (d - fadeNear_) / (fadeFar_ - fadeNear_);
      if (alpha <= 0) return false;
    }
  }
  // Must precede the alpha comparison, which would otherwise look at the old brush.
  if (brushChanged_) renderBrush_ = brush_;
  // renderBrush_ keeps the alpha of the last prepared frame, so a frame with no change calls
  // nothing. The faded alpha goes only into this copy; brush_ keeps the alpha that was set.
  if (renderBrush_.getAlpha() != alpha) {
    renderBrush_.setAlpha(alpha); // private to this model from now on
    setRenderBrush(renderBrush_);
    brushChanged_ = false;
  } else if (brushChanged_) {
    setRenderBrush(renderBrush_);
    brushChanged_ = false;
  }
  return true;
}

void Model::setRenderBrush(const Brush&) {}

void Model::render(const RenderContext&) {}

void Model::setBrush(const Brush& brush) {
  brush_ = brush;
  changed();
}

void Model::setColor(const Vector& color) {
  brush_.setColor(color);
  changed();
}

void Model::setAlpha(float alpha) {
  brush_.setAlpha(alpha);
  changed();
}

void Model::setShininess(float shininess) {
  brush_.setShininess(shininess);
  changed();
}

void Model::setTexture(int layer, const Texture& texture, int frame) {
  brush_.setTexture(layer, texture, frame);
  changed();
}

void Model::setBlend(int blend) {
  brush_.setBlend(blend);
  changed();
}

void Model::setFX(int fx) {
  brush_.setFX(uint32_t(fx));
  changed();
}

void Model::enqueue(DeviceMesh* mesh, int firstVertex, int vertexCount, int firstTriangle, int triangleCount) {
  // Uses the brush with tweened and faded alpha, so prepareRender() has to run before this.
  enqueueWithBrush(mesh, firstVertex, vertexCount, firstTriangle, triangleCount, renderBrush_);
}

void Model::enqueueWithBrush(DeviceMesh* mesh, int firstVertex, int vertexCount, int firstTriangle,
                             int triangleCount, const Brush& brush) {
  RenderItem* item = itemPool().take();
  item->mesh = mesh;
  item->firstVertex = firstVertex;
  item->vertexCount = vertexCount;
  item->firstTriangle = firstTriangle;
  item->triangleCount = triangleCount;
  item->brush = brush;
  // Decided from the item's own copy of the brush, so one model can have items in both queues.
  item->queue = item->brush.resolveBlend() != 0 ? kTransparent : kOpaque;
  queues_[item->queue].push_back(item);
}

void Model::flushQueue(Scene& scene, int queue) {
  auto& q = queues_[queue];
  while (!q.empty()) {
    // Takes items from the end, so the last one queued is drawn first.
    RenderItem* item = q.back();
    scene.setBrush(item->brush.renderState());
    scene.render(item->mesh, item->firstVertex, item->vertexCount, item->firstTriangle, item->triangleCount);
    // Only after drawing, because give() clears the item's brush and mesh.
    itemPool().give(item);
    q.pop_back();
  }
}
