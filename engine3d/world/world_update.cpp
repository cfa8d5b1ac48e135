// The simulation step: animation, the swept-sphere collision of every moving
// object against the objects of the types its rules name, with stop and slide
// responses, and the velocities.
#include "engine3d/world/world.h"

#include <cmath>

#include "engine3d/world/engine_stats.h"
#include "engine3d/world/object.h"

// Steps the objects one after another in list order, finishing each with its collision response
// and velocity before the next begins. Obstacles are tested at their previous pose: for an object
// already stepped this frame that is the pose it has just reached, for a later one the pose from
// the last update. The pool of contact records is recycled first, before new contacts are
// allocated.
void World::update(float elapsed) {
  engineStats[kStatCollisionTriangles] = 0;
  recycleEntityCollisions();
  for (Object* o : objects_) {
    o->update(elapsed);
    if (int type = o->getCollisionType()) {
      auto rules = pairs_.find(type);
      if (rules != pairs_.end()) collide(o, rules->second);
    }
    o->updateVelocity();
  }
}

void World::collide(Object* o, const PairMap& destinations) {
  Vector dest = o->getWorldPosition();
  Vector start = o->getPrevTransform().position;
  float r = o->getRadius();

  if (std::fabs(dest.x - start.x) <= 1e-6f && std::fabs(dest.y - start.y) <= 1e-6f &&
      std::fabs(dest.z - start.z) <= 1e-6f) {
    // A move of at most a millionth on each axis is undone without a test, so tiny drifts do not
    // add up unchecked.
    if (!(dest == start)) o->setWorldPosition(start);
    return;
  }

  const Vector start0 = start;
  const Vector move0 = dest.sub(start);
  // The length the sphere may still travel; slides are cut to it so that a deflection never makes
  // the move longer.
  float budget = move0.length();
  float budgetXZ = std::sqrt(move0.x * move0.x + move0.z * move0.z);
  LineSegment line{start, move0};
  int hits = 0;
  Plane planes[2];
  int planeCount = 0;

  for (;;) {
    // Fresh for each round. hitTest stores only earlier contacts, so after the loops c, hitObject
    // and pair describe the first one over all types.
    Collision c;
    Object* hitObject = nullptr;
    const CollisionPair* pair = nullptr;
    for (const auto& [type, rule] : destinations) {
      auto set = typeSets_.find(type);
      if (set == typeSets_.end()) continue;
      for (Object* x : set->second) {
        if (x == o) continue;
        if (hitTest(line, r, x, x->getPrevTransform(), rule.method, c)) {
          hitObject = x;
          pair = &rule;
        }
      }
    }
    if (!hitObject) break;
    ++hits;

    // Record the contact for both parties, with the same normal.
    Vector centre = line.at(c.time);
    Vector contact = centre.sub(c.normal.scaled(r));
    o->addCollision(allocEntityCollision(hitObject, contact, c));
    hitObject->addCollision(allocEntityCollision(o, contact, c));

    // The plane the sphere centre slides on, kept a little off the obstacle.
    Plane p{c.normal, -c.normal.dot(centre) - 0.001f};
    // A sphere of radius 1 falling from y 3 to -1 onto a floor at 0 touches at time 0.5 with its
    // centre at 1. The plane lies at 1.001, so the start moves there and the budget falls from 4
    // to 2. If tp is not positive, the centre is already within the margin and the start stays.
    float tp = p.lineT(line);
    if (tp > 0) {
      start = line.at(tp);
      budget *= 1 - c.time;
      budgetXZ *= 1 - c.time;
    }
    Vector projected = dest.sub(p.n.scaled(p.distance(dest)));

    if (pair->response == kResponseStop) {
      dest = start;
      break;
    }

    if (planeCount == 0) {
      dest = projected;
    } else if (planeCount == 1) {
      const Plane& p0 = planes[0];
      // The new slide does not cross the earlier plane, so that plane is dropped and only the new
      // one is kept.
      if (p0.distance(projected) >= 0) {
        dest = projected;
        planeCount = 0;
      } else if (std::fabs(p0.n.dot(p.n)) >= 1 - 0.000001f) {
        o->setWorldPosition(start0); // wedged between parallel planes
        return;
      } else {
        // Slide along the crease where the two planes meet.
        Vector crease = p.n.cross(p0.n).normalized();
        // Starts at a point of the new plane and runs within that plane, at right angles to the
        // crease, until it meets the earlier plane. The result is a point on both.
        Vector onBoth = p0.intersect({p.n.scaled(-p.d), p.n.cross(crease)});
        dest = onBoth.add(crease.scaled(crease.dot(projected.sub(onBoth)) / crease.dot(crease)));
      }
    } else {
      // With two planes held, a third contact whose slide crosses either of them means a corner,
      // and the sphere stops there.
      if (planes[0].distance(projected) < 0 || planes[1].distance(projected) < 0) {
        dest = start;
        break;
      }
      dest = projected;
      planeCount = 0;
    }

    Vector move = dest.sub(start);
    if (move.dot(move0) <= 0) { // the slide turned back against the whole move
      dest = start;
      break;
    }
    if (pair->response == kResponseSlide) {
      float len = move.length();
      if (len <= 1e-6f) {
        dest = start;
        break;
      }
      // With 2 left and a slide of length 3, the move is scaled by two thirds.
      if (len > budget) move = move.scaled(budget / len);
    } else if (pair->response == kResponseSlideXZ) {
      float len = std::sqrt(move.x * move.x + move.z * move.z);
      if (len <= 1e-6f) {
        dest = start;
        break;
      }
      // Only the horizontal length is limited, but the height is scaled by the same factor to keep
      // the direction of the slide.
      if (len > budgetXZ) move = move.scaled(budgetXZ / len);
    }
    line = {start, move};
    dest = start.add(move);
    // The branches above leave at most one plane here, so the array of two cannot overflow.
    planes[planeCount++] = p;
    // After 100 contacts the search is given up and the object goes back to where it started.
    if (hits >= 100) break;
  }

  if (hits == 0) return;
  o->setWorldPosition(hits >= 100 ? start0 : dest);
}
