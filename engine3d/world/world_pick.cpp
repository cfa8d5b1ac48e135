// Picking the nearest pickable object on a line, and line of sight between two
// entities past the pickable obscurers. Both test objects where they stand now.
#include "engine3d/world/world.h"

#include "engine3d/world/object.h"

Object* World::pick(const LineSegment& line, float radius, PickResult& result) {
  Object* candidate = nullptr;
  for (Object* x : pickables_)
    if (hitTest(line, radius, x, x->getWorldTransform(), x->getPickMode(), result.collision)) candidate = x;
  result.entity = candidate;
  if (!candidate) return nullptr;
  const Collision& c = result.collision;
  result.point = line.at(c.time).sub(c.normal.scaled(radius));
  return candidate;
}

bool World::canSee(Entity* src, Entity* dst) {
  Vector from = src->getWorldPosition();
  LineSegment line{from, dst->getWorldPosition().sub(from)};
  Collision c;
  for (Object* x : pickables_) {
    if (x == src || x == dst || !x->isObscurer()) continue;
    if (hitTest(line, 0, x, x->getWorldTransform(), x->getPickMode(), c)) return false;
  }
  return true;
}
