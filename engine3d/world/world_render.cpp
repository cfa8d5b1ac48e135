// Drawing a frame: tweening every object, sorting the visible models by order,
// and for every camera one pass per mirror and a plain pass, opaque geometry
// model by model and transparent geometry farthest model first; then the
// listeners hand their pose to the audio object.
#include "engine3d/world/world.h"

#include <algorithm>

#include "engine3d/world/camera.h"
#include "engine3d/world/listener.h"
#include "engine3d/world/mirror.h"
#include "engine3d/world/model.h"
#include "engine3d/scene/scene.h"

// Tweens the objects once, then draws each camera's mirror passes before its plain pass. In a pass
// a model's render fills its two queues: the opaque one is flushed at once, while the transparent
// one waits in a heap keyed by distance until drawTransparent empties it. Each pass leaves that
// heap empty for the next. Without a scene nothing happens, not even the tweening or the listener
// updates.
void World::render(float tween) {
  if (!scene_) return;
  ordered_.clear();
  unordered_.clear();
  orderHeap_.clear();
  for (Object* o : objects_) {
    if (!o->beginRender(tween)) continue;
    Model* m = o->asModel();
    if (!m) continue;
    if (m->getOrder() != 0) {
      orderHeap_.push_back({double(m->getOrder()), m});
      std::push_heap(orderHeap_.begin(), orderHeap_.end());
    } else {
      unordered_.push_back(m);
    }
  }
  // The heap gives up its largest key first, so orders 3, -2 and 5 come out as 5, 3, -2: positive
  // orders are drawn before the unordered models and negative ones after them.
  while (!orderHeap_.empty()) {
    std::pop_heap(orderHeap_.begin(), orderHeap_.end());
    ordered_.push_back(orderHeap_.back().model);
    orderHeap_.pop_back();
  }

  scene_->begin(nullptr);
  for (Camera* camera : cameras_) {
    camera->applyToScene(*scene_);
    for (Mirror* mirror : mirrors_) renderPass(camera, mirror);
    renderPass(camera, nullptr);
  }
  scene_->end();

  for (Listener* l : listeners_) l->update();
}

void World::renderPass(Camera* camera, Mirror* mirror) {
  if (!mirror) {
    passCamera_ = camera->getRenderTransform();
    scene_->setFlipCull(false);
  } else {
    // The camera reflected through the plane of the mirror's x and z axes.
    const Transform& m = mirror->getRenderTransform();
    Transform flip;
    flip.matrix = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    // Read from right to left: the camera goes into the mirror's space, its y is negated, and it
    // returns to the world. With an unrotated mirror at height 0, a camera at height 5 ends up at
    // -5.
    passCamera_ = m.mul(flip).mul(m.inverse()).mul(camera->getRenderTransform());
    // A reflection reverses the winding of triangles, so culling has to be turned round as well.
    scene_->setFlipCull(true);
  }
  scene_->setViewMatrix(&passCamera_.inverse());

  RenderContext rc;
  rc.camera = passCamera_;
  rc.cameraFrustum = camera->getFrustum();
  rc.worldFrustum.setTransformed(rc.cameraFrustum, passCamera_);
  rc.mirrored = mirror != nullptr;
  const Vector& eye = passCamera_.position;

  size_t n = 0;
  scene_->setZMode(1);
  // The index n is kept for the last loop, which goes on with the negative orders; order 0 never
  // enters this list.
  for (; n < ordered_.size() && ordered_[n]->getOrder() > 0; ++n) {
    if (!ordered_[n]->prepareRender(eye)) continue;
    drawModel(ordered_[n], rc);
    // Flushed after each ordered model, so that distance sorting cannot override the given order.
    drawTransparent();
  }
  scene_->setZMode(0);
  for (Model* m : unordered_)
    if (m->prepareRender(eye)) drawModel(m, rc);
  scene_->setZMode(2);
  // Transparent pieces of the unordered models wait until all their opaque geometry is drawn, then
  // blend over it from far to near.
  drawTransparent();
  scene_->setZMode(1);
  for (; n < ordered_.size(); ++n) {
    if (!ordered_[n]->prepareRender(eye)) continue;
    drawModel(ordered_[n], rc);
    drawTransparent();
  }
}

void World::drawModel(Model* m, const RenderContext& rc) {
  m->render(rc);
  if (!m->queueEmpty(Model::kOpaque)) {
    scene_->setWorldMatrix(m->isWorldSpace() ? nullptr : &m->getRenderTransform());
    m->flushQueue(*scene_, Model::kOpaque);
  }
  if (!m->queueEmpty(Model::kTransparent)) pushTransparent(m);
}

void World::pushTransparent(Model* m) {
  // Measured to the model's origin, so all transparent pieces of one model share a single place in
  // the sorting.
  float d = passCamera_.position.distance(m->getRenderTransform().position);
  transparentHeap_.push_back({d, m});
  std::push_heap(transparentHeap_.begin(), transparentHeap_.end());
}

void World::drawTransparent() {
  // Remembers that the identity matrix is already set, which spares a call between successive
  // world-space models.
  bool identitySet = false;
  while (!transparentHeap_.empty()) {
    Model* m = transparentHeap_.front().model; // the farthest
    if (!m->isWorldSpace()) {
      scene_->setWorldMatrix(&m->getRenderTransform());
      identitySet = false;
    } else if (!identitySet) {
      scene_->setWorldMatrix(nullptr);
      identitySet = true;
    }
    m->flushQueue(*scene_, Model::kTransparent);
    std::pop_heap(transparentHeap_.begin(), transparentHeap_.end());
    transparentHeap_.pop_back();
  }
}
