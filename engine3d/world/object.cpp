// Per-frame steps of an object (update, velocity, capture, tweened render
// transform), its sound channels and the copying of object trees.
#include "engine3d/world/object.h"

#include <algorithm>
#include <cmath>

#include "engine3d/world/spatial_audio.h"

// Takes an object through a frame: update clears the old contacts and steps the animation,
// updateVelocity turns the distance from the previous pose into a velocity, and beginRender blends
// the captured pose into the current one for drawing. The previous pose is also where the
// collision sweep starts, so updateVelocity, which overwrites it, has to run after the collision
// response. Channels started by emitSound are moved along in beginRender.
Object::Object() : prevTransform_(getWorldTransform()) {}

Object::Object(const Object& other)
    : Entity(other), collisionType_(other.collisionType_), radius_(other.radius_), box_(other.box_),
      pickMode_(other.pickMode_), obscurer_(other.obscurer_), prevTransform_(getWorldTransform()) {}

Object::~Object() {
  animator_.reset();
  // The animators above hold this object in their trees: they must not play it.
  for (Entity* e = getParent(); e; e = e->getParent())
    if (Object* o = e->asObject(); o && o->getAnimator()) o->getAnimator()->forgetObject(this);
  velocity_.zero();
  moveChannels(velocity_); // playing sounds stay where the object was, at rest
}

void Object::moveChannels(const Vector& velocity) {
  SpatialAudio* audio = spatialAudio();
  // Taken by reference so that a finished channel can be cleared in place; emitSound fills such
  // empty entries again. Without an audio object all entries are cleared.
  for (Channel*& c : channels_) {
    if (!c) continue;
    if (audio && audio->isPlaying(c))
      audio->set3d(c, getWorldPosition(), velocity);
    else
      c = nullptr;
  }
}

bool Object::collide(const LineSegment&, float, Collision&, const Transform&) { return false; }

void Object::capture() {
  capturedPosition_ = getWorldPosition();
  capturedScale_ = getWorldScale();
  capturedRotation_ = getWorldRotation();
  captured_ = true;
}

void Object::animate(float elapsed) {
  if (animator_) animator_->update(elapsed);
}

bool Object::beginRender(float tween) {
  moveChannels(velocity_);
  // Without a capture there is no start pose to blend from, so the current pose is used whatever
  // the tween.
  if (tween == 1 || !captured_) {
    renderTransform_ = getWorldTransform();
    return true;
  }
  Vector p0 = capturedPosition_, s0 = capturedScale_;
  // Captured x 10, current x 20 and tween 0.25 give 12.5.
  Vector p = p0.add(getWorldPosition().sub(p0).scaled(tween));
  Vector s = s0.add(getWorldScale().sub(s0).scaled(tween));
  Quat q = quatBlend(capturedRotation_, getWorldRotation(), tween);
  Matrix m = Matrix::fromQuat(q);
  // The scale is put on the axes after the rotation has been blended by itself; blending whole
  // matrices would distort the axes on the way.
  renderTransform_.matrix = {m.i.scaled(s.x), m.j.scaled(s.y), m.k.scaled(s.z)};
  renderTransform_.position = p;
  return true;
}

void Object::update(float elapsed) {
  elapsed_ = elapsed;
  collisions_.clear();
  animate(elapsed);
}

void Object::updateVelocity() {
  // No guard for an elapsed time of 0: the velocity becomes non-finite.
  velocity_ = getWorldPosition().sub(prevTransform_.position).scaled(1.0f / elapsed_);
  prevTransform_ = getWorldTransform();
}

void Object::reset() {
  collisions_.clear();
  velocity_.zero();
  // The next velocity and collision sweep start from here, so a jump made before the reset counts
  // as no movement.
  prevTransform_ = getWorldTransform();
}

Channel* Object::emitSound(Sound* sound) {
  SpatialAudio* audio = spatialAudio();
  if (!sound || !audio) return nullptr;
  Channel* c = audio->play3d(sound, getWorldPosition(), velocity_);
  if (!c) return nullptr;
  // An idle channel object can be handed out again for a new sound, so it may be in the list
  // already.
  if (std::find(channels_.begin(), channels_.end(), c) != channels_.end()) return c;
  auto empty = std::find(channels_.begin(), channels_.end(), nullptr);
  if (empty != channels_.end())
    *empty = c;
  else
    channels_.push_back(c);
  return c;
}

Object* Object::copyTree() {
  Entity* copy = clone();
  copyLink_ = copy->asObject();
  for (Entity* child : getChildren()) {
    Object* c = child->asObject();
    // Children that are not objects are left out together with everything below them.
    if (c) c->copyTree()->setParent(copyLink_);
  }
  // By now the copy link of each copied descendant leads to its copy.
  if (animator_) copyLink_->setAnimator(std::make_unique<Animator>(*animator_));
  return copyLink_;
}
