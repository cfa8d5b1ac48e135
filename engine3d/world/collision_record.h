// EntityCollision: one collision an object had in the last world update (the
// other object, the contact point in world space and the Collision found).
// Records come from a process-wide pool recycled wholesale at the start of
// every update, so an object's list of collisions is valid until the next one.
// PickResult, the record of the last pick, has the same fields.
#pragma once

#include "engine3d/geom/collision.h"

class Object;

struct EntityCollision {
  Object* entity = nullptr;
  Vector point;
  Collision collision;
};

using PickResult = EntityCollision;

// Takes a record from the pool (or makes one), fills it and marks it in use.
EntityCollision* allocEntityCollision(Object* other, const Vector& point, const Collision& c);
// Returns every record in use to the pool, last first.
void recycleEntityCollisions();
