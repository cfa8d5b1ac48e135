// The entity node: hierarchy, pose setters in local and world space, lazily
// rebuilt transforms, and the decomposition of a transform back into a pose.
#include "engine3d/world/entity.h"

#include <algorithm>

// Keeps a tree of entities whose local pose is the source of truth and whose transforms are caches
// rebuilt on request. Setters write the pose and mark the caches stale; world setters first
// convert their value into the parent's space. Staleness spreads down the tree, while rebuilding
// climbs to the parents first. This keeps the rule that below a world-stale entity everything is
// world-stale too, which lets invalidation stop early.
Entity::Entity(const Entity& other)
    : name_(other.name_), flags_(kLocalStale | kWorldStale), localRotation_(other.localRotation_),
      localPosition_(other.localPosition_), localScale_(other.localScale_) {}

Entity::~Entity() {
  while (!children_.empty()) children_.back()->destroy(); // each leaves this list itself
  if (parent_) {
    parent_->removeChild(this);
    parent_ = nullptr;
    invalidateWorld();
  }
}

void Entity::removeChild(Entity* child) {
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void Entity::setParent(Entity* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->removeChild(this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  // If the world bit is already set, the children are stale as well and need no visit.
  if (!(flags_ & kWorldStale)) {
    flags_ |= kWorldStale;
    for (Entity* c : children_) c->invalidateWorld();
  }
}

void Entity::invalidateWorld() {
  if (flags_ & kWorldStale) return; // the invariant: everything below is stale already
  flags_ |= kWorldStale;
  for (Entity* c : children_) c->invalidateWorld();
}

void Entity::invalidate() {
  // Only this entity's local transform depends on its own pose; the children lose just their world
  // transforms.
  flags_ |= kLocalStale;
  if (!(flags_ & kWorldStale)) {
    flags_ |= kWorldStale;
    for (Entity* c : children_) c->invalidateWorld();
  }
}

void Entity::setLocalPosition(const Vector& p) {
  localPosition_ = p;
  invalidate();
}

void Entity::setLocalScale(const Vector& s) {
  localScale_ = s;
  invalidate();
}

void Entity::setLocalRotation(const Quat& q) {
  localRotation_ = q.divided(q.length());
  invalidate();
}

void Entity::decompose(const Transform& t) {
  localPosition_ = t.position;
  // Each scale is the length of a matrix axis, so an axis of (0, 3, 0) yields 3.
  localScale_ = {t.matrix.i.length(), t.matrix.j.length(), t.matrix.k.length()};
  localRotation_ = quatFromMatrix(t.matrix);
}

void Entity::setLocalTransform(const Transform& t) {
  decompose(t);
  invalidate();
}

const Transform& Entity::getLocalTransform() {
  if (flags_ & kLocalStale) {
    Matrix m = Matrix::fromQuat(localRotation_);
    // Scaling the rotated axes one by one applies the scale along the entity's own axes, before
    // the rotation.
    localTransform_.matrix = {m.i.scaled(localScale_.x), m.j.scaled(localScale_.y), m.k.scaled(localScale_.z)};
    localTransform_.position = localPosition_;
    flags_ &= ~kLocalStale;
  }
  return localTransform_;
}

const Transform& Entity::getWorldTransform() {
  // The parent is brought up to date first, so an entity never becomes fresh under a stale parent.
  if (flags_ & kWorldStale) {
    const Transform& local = getLocalTransform();
    if (!parent_)
      worldTransform_ = local;
    else
      worldTransform_ = parent_->getWorldTransform().mul(local);
    flags_ &= ~kWorldStale;
  }
  return worldTransform_;
}

const Vector& Entity::getWorldScale() {
  if (!parent_) {
    worldScale_ = localScale_;
  } else {
    const Vector& ps = parent_->getWorldScale();
    // Scales multiply per component without regard to rotation: local 3 under parent 2 gives 6.
    worldScale_ = {localScale_.x * ps.x, localScale_.y * ps.y, localScale_.z * ps.z};
  }
  return worldScale_;
}

const Quat& Entity::getWorldRotation() {
  worldRotation_ = parent_ ? parent_->getWorldRotation().mul(localRotation_) : localRotation_;
  return worldRotation_;
}

void Entity::setWorldPosition(const Vector& p) {
  if (!parent_)
    localPosition_ = p;
  else
    localPosition_ = parent_->getWorldTransform().inverse().apply(p);
  invalidate();
}

void Entity::setWorldScale(const Vector& s) {
  if (!parent_) {
    localScale_ = s;
  } else {
    const Vector& ps = parent_->getWorldScale();
    // The inverse of getWorldScale(): world 6 under parent 2 stores 3. No component of the
    // parent's scale may be zero.
    localScale_ = {s.x / ps.x, s.y / ps.y, s.z / ps.z};
  }
  invalidate();
}

void Entity::setWorldRotation(const Quat& q) {
  // For a unit quaternion the conjugate is the inverse, so this takes the parent's rotation off
  // the left side.
  Quat local = parent_ ? parent_->getWorldRotation().conjugated().mul(q) : q;
  localRotation_ = local.divided(local.length());
  invalidate();
}

void Entity::setWorldTransform(const Transform& t) {
  // Only the pose taken from the matrix is kept; the next read rebuilds the transform from it.
  if (!parent_)
    decompose(t);
  else
    decompose(parent_->getWorldTransform().inverse().mul(t));
  invalidate();
}
