// The pool of collision records: free and in-use arrays; records are never
// returned to the heap during a run.
#include "engine3d/world/collision_record.h"

#include <memory>
#include <vector>

namespace {

struct CollisionPool {
  std::vector<std::unique_ptr<EntityCollision>> all; // owns every record ever made
  std::vector<EntityCollision*> free;
  std::vector<EntityCollision*> inUse;
};

CollisionPool& pool() {
  static CollisionPool p;
  return p;
}

} // namespace

EntityCollision* allocEntityCollision(Object* other, const Vector& point, const Collision& c) {
  CollisionPool& p = pool();
  EntityCollision* r;
  if (p.free.empty()) {
    p.all.push_back(std::make_unique<EntityCollision>());
    r = p.all.back().get();
  } else {
    r = p.free.back();
    p.free.pop_back();
  }
  r->entity = other;
  r->point = point;
  r->collision = c;
  p.inUse.push_back(r);
  return r;
}

void recycleEntityCollisions() {
  CollisionPool& p = pool();
  while (!p.inUse.empty()) {
    p.free.push_back(p.inUse.back());
    p.inUse.pop_back();
  }
}
