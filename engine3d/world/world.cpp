// Registering entities by kind, the collision rules and type sets, capture,
// and the hit test of one swept sphere against one object.
#include "engine3d/world/world.h"

#include <algorithm>

#include "engine3d/world/light.h"

namespace {

// Files an entity in a list for each kind it answers to and takes it out of the same lists again.
// The registered set decides whether add and remove do anything, which keeps duplicates out of the
// lists. hitTest is the shared shape test for collision and picking, where pick modes serve as
// methods.
template <typename T> void eraseAll(std::vector<T*>& v, T* p) {
  v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

} // namespace

World::World(Scene* scene) : scene_(scene) {}

bool World::add(Entity* e) {
  if (registered_.count(e)) return false;
  if (Object* o = e->asObject()) {
    objects_.push_back(o);
    if (o->getPickMode() != 0) pickables_.push_back(o);
    // The pick mode and type are read here and again in remove, which looks only where the values
    // of that moment point. They should therefore change only while the object is not registered.
    if (o->getCollisionType() != 0) typeSets_[o->getCollisionType()].insert(o);
  }
  if (Light* l = e->asLight()) l->enable(true);
  if (Camera* c = e->asCamera()) cameras_.push_back(c);
  if (Model* m = e->asModel()) models_.push_back(m);
  if (Mirror* m = e->asMirror()) mirrors_.push_back(m);
  if (Listener* l = e->asListener()) listeners_.push_back(l);
  registered_.insert(e);
  return true;
}

bool World::remove(Entity* e) {
  if (!registered_.erase(e)) return false;
  if (Object* o = e->asObject()) {
    if (o->getCollisionType() != 0) typeSets_[o->getCollisionType()].erase(o);
    if (o->getPickMode() != 0) eraseAll(pickables_, o);
    eraseAll(objects_, o);
  }
  if (Light* l = e->asLight()) l->enable(false);
  if (Camera* c = e->asCamera()) eraseAll(cameras_, c);
  if (Model* m = e->asModel()) eraseAll(models_, m);
  if (Mirror* m = e->asMirror()) eraseAll(mirrors_, m);
  if (Listener* l = e->asListener()) eraseAll(listeners_, l);
  return true;
}

void World::addCollisionPair(int source, int destination, int method, int response) {
  // The rule works one way: source 1 to destination 2 does nothing when an object of type 2 moves
  // into one of type 1. A second rule for the same pair replaces the first.
  pairs_[source][destination] = {method, response};
}

void World::capture() {
  for (Object* o : objects_) o->capture();
}

bool World::hitTest(const LineSegment& sweep, float radius, Object* target, const Transform& t, int method,
                    Collision& c) {
  switch (method) {
  case kMethodSphere:
    return Collision::sphereCollide(c, sweep, radius, t.position, target->getRadius());
  case kMethodPolygons:
    return target->collide(sweep, radius, c, t);
  case kMethodBox: {
    // The box in the target's axes, its scale ignored.
    Matrix r(t.matrix.i.normalized(), t.matrix.j.normalized(), t.matrix.k.normalized());
    // The axes have unit length, so for perpendicular axes the transpose is the inverse rotation.
    // With an unrotated box at x 10, a sweep from x 4 starts at x -6 in box space.
    Matrix rt = r.transposed();
    Vector o = rt.apply(sweep.o.sub(t.position));
    Vector end = rt.apply(sweep.o.add(sweep.dir).sub(t.position));
    if (!Collision::boxCollide(c, {o, end.sub(o)}, radius, target->getBox())) return false;
    // Only the normal has to go back to world axes; the contact time is a fraction of the sweep
    // and is the same in both spaces.
    c.normal = r.apply(c.normal);
    return true;
  }
  default:
    return false;
  }
}
