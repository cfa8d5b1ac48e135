// 3D commands on entities of every kind once they exist: lifetime and
// hierarchy, placement and orientation, key-frame animation, the appearance of
// models, and collision settings and results. Angles are degrees here and
// radians in the engine; "global" selects world space, 0 the parent's space.
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine3d/world/animator.h"
#include "engine3d/mesh/mesh_model.h"
#include "engine3d/commands/module_state.h"
#include "runtime/core/errors.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"

namespace {

// Dereferences the current world directly, so the collision-type and pick-mode commands that use
// it need one to be set.
World& world() { return *module3d.currentWorld; }

// Takes degrees in the order pitch, yaw, roll. PointEntity does not use it, because its pitch and
// yaw are in radians already.
Quat eulerArg(float pitch, float yaw, float roll) {
  return quatFromEuler(pitch * kDegToRad, yaw * kDegToRad, roll * kDegToRad);
}

// The commands that check nothing still take only live entities.
Entity* findEntity(int handle) {
  // The answer comes out of the set of live entities, so a handle not found there gives null
  // quietly. Callers must test for it.
  auto it = module3d.liveEntities.find(fromHandle<Entity>(handle));
  return it != module3d.liveEntities.end() ? *it : nullptr;
}

// ---- Lifetime and hierarchy -----------------------------------------------------------

int CopyEntity(int entity, int parent) {
  Entity* e = checkEntity(entity);
  Entity* p;
  // Both handles are checked before anything is copied. An entity that is not an Object has no
  // copyTree to call, so it answers 0.
  if (!checkParent(parent, p) || !e || !e->asObject()) return 0;
  Object* copy = e->asObject()->copyTree();
  // copyTree hands back a raw pointer; wrapping it here gives the copied tree's root an owner on
  // its way into introduceEntity.
  return introduceEntity(std::unique_ptr<Entity>(copy), p);
}

void FreeEntity(int entity) {
  if (Entity* e = checkEntity(entity)) freeEntity(e);
}

void HideEntity(int entity) {
  // Works on the entity's whole tree, as ShowEntity does in the other direction.
  if (Entity* e = checkEntity(entity)) disableEntityTree(e);
}

void ShowEntity(int entity) {
  if (Entity* e = checkEntity(entity)) enableEntityTree(e);
}

// Whether e is a or one of a's ancestors.
bool isAncestorOrSelf(const Entity* e, const Entity* a) {
  // Climbs from a to its root, so the cost is the depth of a and not the size of e's subtree. A
  // null a skips the loop and answers false, which is why detaching to no parent is never mistaken
  // for a loop.
  for (; a; a = a->getParent())
    if (a == e) return true;
  return false;
}

// A parent inside the entity's own subtree would cut the subtree off from
// every root in a loop; such a request is ignored.
void EntityParent(int entity, int parent, int global) {
  Entity* e = checkEntity(entity);
  Entity* p;
  // Also ends early when the parent would not change; then not even the reset below takes place.
  // For a root R with child C, asking for C as R's parent climbs from C to R, finds R and is
  // ignored.
  if (!checkParent(parent, p) || !e || p == e->getParent() || isAncestorOrSelf(e, p)) return;
  if (global) {
    // Copied before setParent, because the world transform depends on the parent. Writing it back
    // afterwards makes the entity stay in place: at local x 2 under a parent at x 10 it stands at
    // 12, and once detached it still stands at 12, now with local x 12.
    const Transform keep = e->getWorldTransform();
    e->setParent(p);
    e->setWorldTransform(keep);
  } else {
    e->setParent(p);
    // The world placement is not restored on this path, so the entity may jump with its new
    // parent. The reset follows setParent so that it works on the new placement.
    if (Object* o = e->asObject()) o->reset();
  }
}

int GetParent(int entity) {
  Entity* e = checkEntity(entity);
  return e ? toHandle(e->getParent()) : 0;
}

int CountChildren(int entity) {
  Entity* e = checkEntity(entity);
  return e ? int(e->getChildren().size()) : 0;
}

int GetChild(int entity, int index) {
  Entity* e = checkEntity(entity);
  if (!e) return 0;
  const auto& children = e->getChildren();
  // Children are numbered from 1 for the caller and from 0 in the list. With three children, 1 to
  // 3 are valid and 1 reads children[0]; 0 and 4 fall through to the debug message or to 0.
  if (index >= 1 && index <= int(children.size())) return toHandle(children[size_t(index - 1)]);
  if (debugMode) raiseRuntimeError("Illegal entity child index");
  return 0;
}

// Depth first: the entity itself, then each child's subtree in attachment order.
Entity* findNamed(Entity* e, const std::string& name) {
  // The match is exact, letter case included. Since the entity is tested before its children,
  // FindChild can answer the very entity it was given, and of several equal names the first one
  // met wins.
  if (e->getName() == name) return e;
  for (Entity* c : e->getChildren())
    if (Entity* found = findNamed(c, name)) return found;
  return nullptr;
}

int FindChild(int entity, RuntimeString* name) {
  StringArg text(name);
  Entity* e = checkEntity(entity);
  return e ? toHandle(findNamed(e, text.str())) : 0;
}

void NameEntity(int entity, RuntimeString* name) {
  StringArg text(name);
  if (Entity* e = checkEntity(entity)) e->setName(text.str());
}

RuntimeString* EntityName(int entity) {
  Entity* e = checkEntity(entity);
  // A rejected handle still produces a string, an empty one, so the caller receives a string
  // object in either case.
  return newString(e ? e->getName() : std::string());
}

// ---- Placement and orientation ----------------------------------------------------------

void PositionEntity(int entity, float x, float y, float z, int global) {
  Entity* e = checkEntity(entity);
  if (!e) return;
  if (global)
    e->setWorldPosition({x, y, z});
  else
    e->setLocalPosition({x, y, z});
}

// Along the entity's own axes, its scale left out.
void MoveEntity(int entity, float x, float y, float z) {
  // The offset is turned by the local rotation and added in the parent's space. With z 5, the
  // entity goes 5 of the parent's units along its own k axis, even if its own scale is 2.
  if (Entity* e = checkEntity(entity))
    e->setLocalPosition(e->getLocalPosition().add(e->getLocalRotation().rotate({x, y, z})));
}

void TranslateEntity(int entity, float x, float y, float z, int global) {
  Entity* e = checkEntity(entity);
  if (!e) return;
  // Unlike MoveEntity, the offset is not turned by the entity's own rotation: it is added along
  // the world's axes or along the parent's.
  if (global)
    e->setWorldPosition(e->getWorldPosition().add({x, y, z}));
  else
    e->setLocalPosition(e->getLocalPosition().add({x, y, z}));
}

void ScaleEntity(int entity, float xScale, float yScale, float zScale, int global) {
  Entity* e = checkEntity(entity);
  if (!e) return;
  if (global)
    e->setWorldScale({xScale, yScale, zScale});
  else
    e->setLocalScale({xScale, yScale, zScale});
}

void RotateEntity(int entity, float pitch, float yaw, float roll, int global) {
  Entity* e = checkEntity(entity);
  if (!e) return;
  const Quat q = eulerArg(pitch, yaw, roll);
  if (global)
    e->setWorldRotation(q);
  else
    e->setLocalRotation(q);
}

// Globally about the world's axes, locally about the entity's own.
void TurnEntity(int entity, float pitch, float yaw, float roll, int global) {
  Entity* e = checkEntity(entity);
  if (!e) return;
  const Quat q = eulerArg(pitch, yaw, roll);
  // The order of the factors selects the axes. The turn on the left acts after the present
  // rotation, hence about the world's axes; on the right it acts before it, hence about the
  // entity's own. Swapping them would exchange the two meanings.
  if (global)
    e->setWorldRotation(q.mul(e->getWorldRotation()));
  else
    e->setLocalRotation(e->getLocalRotation().mul(q));
}

void PointEntity(int entity, int target, float roll) {
  Entity* e = checkEntity(entity);
  Entity* t = checkEntity(target);
  if (!e || !t) return;
  // Points from the entity to the target, in world space. The rotation is also set in world space,
  // so the parents' rotations do not spoil the aim.
  const Vector d = t->getWorldPosition().sub(e->getWorldPosition());
  e->setWorldRotation(quatFromEuler(d.pitch(), d.yaw(), roll * kDegToRad));
}

// Turns one axis (1 i, 2 j, other k) toward a world direction by the rate's
// fraction of the angle; opposite vectors turn about the next axis.
void AlignToVector(int entity, float vx, float vy, float vz, int axis, float rate) {
  Entity* e = findEntity(entity);
  if (!e) return;
  Vector v(vx, vy, vz);
  // A vector this short has no dependable direction, and normalizing it would divide by nearly
  // zero.
  if (v.length() <= 1e-6f) return;
  v.normalize();
  const Quat q = e->getWorldRotation();
  const Vector a = axis == 1 ? q.iAxis() : axis == 2 ? q.jAxis() : q.kAxis();
  // Both vectors have length one, so the dot product is the cosine of the angle between them.
  const float d = v.dot(a);
  // Already aligned. Leaving here also keeps the cross product below away from zero length, where
  // it would give no axis to turn about.
  if (d >= 1 - 1e-6f) return;
  float half;
  Vector n;
  if (d > -(1 - 1e-6f)) {
    // A quaternion holds the cosine and sine of half the angle. For vectors at right angles d is 0
    // and acos gives 90 degrees: rate 1 makes half 45 degrees, a full 90-degree turn, and rate 0.5
    // makes it 22.5, a turn of 45.
    half = std::acos(d) * rate * 0.5f;
    // The order of the factors sets the sense of the turn; exchanging them would turn the axis
    // away from the vector.
    n = v.cross(a).normalized();
  } else {
    half = kPi * rate * 0.5f;
    // For opposite vectors the cross product vanishes, and every perpendicular axis serves equally
    // well. The entity's next axis is perpendicular by construction and already has length one.
    n = axis == 1 ? q.jAxis() : axis == 2 ? q.kAxis() : q.iAxis();
  }
  const float s = std::sin(half);
  // The turning axis n is given in world space, so the turn goes on the left of the present
  // rotation, as in the global case of TurnEntity.
  e->setWorldRotation(Quat(std::cos(half), n.x * s, n.y * s, n.z * s).mul(q));
}

// One body for the three coordinates, picked at compile time. A rejected handle answers 0, the
// same as an entity that lies at 0.
template <float Vector::*C> float entityCoord(int entity, int global) {
  Entity* e = checkEntity(entity);
  if (!e) return 0;
  return global ? e->getWorldPosition().*C : e->getLocalPosition().*C;
}

float EntityX(int entity, int global) { return entityCoord<&Vector::x>(entity, global); }
float EntityY(int entity, int global) { return entityCoord<&Vector::y>(entity, global); }
float EntityZ(int entity, int global) { return entityCoord<&Vector::z>(entity, global); }

// The rotation a query reads, or none.
bool rotationOf(int entity, int global, Quat& q) {
  Entity* e = checkEntity(entity);
  if (!e) return false;
  // q is written only on success, so callers must look at the result before using it.
  q = global ? e->getWorldRotation() : e->getLocalRotation();
  return true;
}

float EntityPitch(int entity, int global) {
  Quat q;
  // Pitch and yaw follow from the direction of the k axis alone. A roll about that axis leaves it
  // unchanged, which is why EntityRoll has to go through the whole matrix.
  return rotationOf(entity, global, q) ? q.kAxis().pitch() * kRadToDeg : 0;
}
float EntityYaw(int entity, int global) {
  Quat q;
  return rotationOf(entity, global, q) ? q.kAxis().yaw() * kRadToDeg : 0;
}
float EntityRoll(int entity, int global) {
  Quat q;
  return rotationOf(entity, global, q) ? Matrix::fromQuat(q).roll() * kRadToDeg : 0;
}

// Rows 0..2 the axes i, j, k, rows from 3 on the position; a column outside
// 0..2 or a negative row answers 0.
float GetMatElement(int entity, int row, int column) {
  Entity* e = checkEntity(entity);
  if (!e || row < 0 || column < 0 || column > 2) return 0;
  // Read from the world transform; there is no choice of the parent's space as in the position and
  // rotation queries.
  const Transform& t = e->getWorldTransform();
  const Vector& v = row == 0 ? t.matrix.i : row == 1 ? t.matrix.j : row == 2 ? t.matrix.k : t.position;
  return column == 0 ? v.x : column == 1 ? v.y : v.z;
}

// The two ends of a TForm: 0 is world space; a handle that is not live ends it.
bool tformEnds(int source, int dest, Entity*& src, Entity*& dst) {
  src = source ? checkEntity(source) : nullptr;
  dst = dest ? checkEntity(dest) : nullptr;
  // A null end is acceptable only when its handle was 0. That is how world space is told apart
  // from a handle that failed its check; on failure the TForm commands return and the previous
  // result stays in place.
  return (!source || src) && (!dest || dst);
}

void TFormPoint(float x, float y, float z, int sourceEntity, int destEntity) {
  Entity *src, *dst;
  if (!tformEnds(sourceEntity, destEntity, src, dst)) return;
  Vector v(x, y, z);
  // World space is the meeting point: out of the source first, then into the destination. With
  // unrotated, unscaled entities, source at x 10 and destination at x 4, the point (1, 0, 0)
  // becomes 11 in the world and 7 in the destination.
  if (src) v = src->getWorldTransform().apply(v);
  if (dst) v = dst->getWorldTransform().inverse().apply(v);
  // All three TForm commands store into this one vector, and TFormedX, TFormedY and TFormedZ read
  // it. Fetch the result before transforming again.
  module3d.tformedVector = v;
}

void TFormVector(float x, float y, float z, int sourceEntity, int destEntity) {
  Entity *src, *dst;
  if (!tformEnds(sourceEntity, destEntity, src, dst)) return;
  Vector v(x, y, z);
  // Only the matrix is applied, because a direction has no position. Moving either entity leaves
  // the result alone, while rotation and scale still count: (1, 0, 0) from a source scaled by 2
  // has length 2 in the world.
  if (src) v = src->getWorldTransform().matrix.apply(v);
  if (dst) v = dst->getWorldTransform().matrix.inverse().apply(v);
  module3d.tformedVector = v;
}

// Normals go through the cofactors and come out unit length (NaN for zero).
void TFormNormal(float x, float y, float z, int sourceEntity, int destEntity) {
  Entity *src, *dst;
  if (!tformEnds(sourceEntity, destEntity, src, dst)) return;
  Vector v(x, y, z);
  // Uneven scale would tilt a normal off its surface if it were transformed like a direction.
  // Scale (2, 1, 1) has cofactors (1, 2, 2), so (1, 1, 0) becomes (1, 2, 0), still perpendicular
  // to the surface direction (1, -1, 0) that has become (2, -1, 0). The cofactors alter the
  // length, which the final normalizing removes.
  if (src) v = src->getWorldTransform().matrix.cofactor().apply(v);
  if (dst) v = dst->getWorldTransform().matrix.inverse().cofactor().apply(v);
  module3d.tformedVector = v.normalized();
}

float TFormedX() { return module3d.tformedVector.x; }
float TFormedY() { return module3d.tformedVector.y; }
float TFormedZ() { return module3d.tformedVector.z; }

float VectorYaw(float x, float y, float z) { return Vector(x, y, z).yaw() * kRadToDeg; }
float VectorPitch(float x, float y, float z) { return Vector(x, y, z).pitch() * kRadToDeg; }

// The angle from the source's facing to the destination, in [-180, 180).
float deltaAngle(int srcEntity, int destEntity, float (Vector::*angle)() const) {
  // Looked up without an error: if either entity is not live, the answer is 0, the same as facing
  // the target exactly.
  Entity* src = findEntity(srcEntity);
  Entity* dst = findEntity(destEntity);
  if (!src || !dst) return 0;
  const Transform& t = src->getWorldTransform();
  const Vector towards = dst->getWorldPosition().sub(t.position);
  // The same member function, yaw or pitch, measures both the direction to the target and the
  // source's k axis, so the difference compares like with like.
  float r = (towards.*angle)() - (t.matrix.k.*angle)();
  // Brings the difference back to the short way round. A target at 170 degrees seen from a facing
  // of -170 gives 340, which becomes -20. One correction is enough while both angles lie within
  // -180 to 180; a difference of exactly 180 comes out as -180.
  if (r < -kPi)
    r += kTwoPi;
  else if (r >= kPi)
    r -= kTwoPi;
  return r * kRadToDeg;
}

float DeltaYaw(int srcEntity, int destEntity) { return deltaAngle(srcEntity, destEntity, &Vector::yaw); }
float DeltaPitch(int srcEntity, int destEntity) { return deltaAngle(srcEntity, destEntity, &Vector::pitch); }

float EntityDistance(int sourceEntity, int destinationEntity) {
  Entity* a = checkEntity(sourceEntity);
  Entity* b = checkEntity(destinationEntity);
  // Measured between the world positions of the two entities, with no regard to their size.
  return a && b ? a->getWorldPosition().distance(b->getWorldPosition()) : 0;
}

// ---- Animation ---------------------------------------------------------------------------

void Animate(int entity, int mode, float speed, int sequence, float transition) {
  Object* o = checkObject(entity);
  if (!o) return;
  Animator* a = o->getAnimator();
  // Raised whatever the debug flag says, unlike the child index check in GetChild: an object
  // without an animator has nothing to play.
  if (!a) raiseRuntimeError("Entity has no animation");
  a->animate(mode, speed, sequence, transition);
}

// Keys the local pose at the frame after the object's last key: each call
// records the next frame, ready for AddAnimSeq to take as a sequence.
void SetAnimKey(int entity, int posKey, int rotKey, int scaleKey) {
  Object* o = checkObject(entity);
  if (!o) return;
  Animation& keys = o->ownAnimation();
  // Counts serve as the next frame number because frames start at 0. The largest of the three is
  // used so that channels left unkeyed do not hold the frame back: after two calls that key only
  // positions the counts are 2, 0 and 0, and the next key goes to frame 2.
  const int frame = std::max({keys.countPositionKeys(), keys.countRotationKeys(), keys.countScaleKeys()});
  if (posKey) keys.setPositionKey(frame, o->getLocalPosition());
  if (rotKey) keys.setRotationKey(frame, o->getLocalRotation());
  if (scaleKey) keys.setScaleKey(frame, o->getLocalScale());
}

int AddAnimSeq(int entity, int length) {
  Object* o = checkObject(entity);
  if (!o) return 0;
  // The first sequence brings the animator into being; later ones are appended to it. The new
  // sequence is the last, hence the count less one below.
  if (Animator* a = o->getAnimator())
    a->addSequence(length);
  else
    o->setAnimator(std::make_unique<Animator>(o, length));
  return o->getAnimator()->countSequences() - 1;
}

// A source sequence the animator does not have extracts nothing.
int ExtractAnimSeq(int entity, int firstFrame, int lastFrame, int animSeq) {
  Object* o = checkObject(entity);
  Animator* a = o ? o->getAnimator() : nullptr;
  // No object or no animator answers -1, which cannot be confused with a sequence number, as those
  // begin at 0.
  if (!a) return -1;
  if (animSeq >= 0 && animSeq < a->countSequences()) a->extractSequence(firstFrame, lastFrame, animSeq);
  // If nothing was extracted, this is the index of the last sequence already there, so compare it
  // with the earlier one to see whether a sequence was added.
  return a->countSequences() - 1;
}

int LoadAnimSeq(int entity, RuntimeString* file) {
  StringArg name(file);
  Object* o = checkObject(entity);
  Animator* a = o ? o->getAnimator() : nullptr;
  if (!a) return -1;
  std::unique_ptr<MeshModel> loaded = loadMeshFile(name.str(), 2);
  // The loaded mesh serves only as a carrier for its animator and is destroyed on return, so
  // loadSequences has to take what it needs now. If the file gives no mesh or no animation, the
  // sequences stay as they were.
  if (loaded && loaded->getAnimator()) a->loadSequences(*loaded->getAnimator());
  return a->countSequences() - 1;
}

// Folds two cases into null, a rejected handle and an object without an animator, so the queries
// below give the same answer for both.
Animator* animatorOf(int entity) {
  Object* o = checkObject(entity);
  return o ? o->getAnimator() : nullptr;
}

int AnimSeq(int entity) {
  Animator* a = animatorOf(entity);
  return a ? a->getSequence() : -1;
}
float AnimTime(int entity) {
  Animator* a = animatorOf(entity);
  // Answers -1 where there is no animator, so that it differs from an animation at time 0.
  return a ? a->getTime() : -1.0f;
}
int AnimLength(int entity) {
  Animator* a = animatorOf(entity);
  return a ? a->getLength() : -1;
}
int Animating(int entity) {
  Animator* a = animatorOf(entity);
  return a && a->animating() ? 1 : 0;
}

// ---- Appearance --------------------------------------------------------------------------

void PaintEntity(int entity, int brush) {
  Model* m = checkModel(entity);
  Brush* b = checkBrush(brush);
  // Both handles are checked before this test, so a bad model handle does not keep the brush
  // handle from being checked.
  if (m && b) m->setBrush(*b);
}
void EntityColor(int entity, float red, float green, float blue) {
  if (Model* m = checkModel(entity)) m->setColor(colorArg(red, green, blue));
}
void EntityAlpha(int entity, float alpha) {
  // Passed on as given; no limits are applied to the value here.
  if (Model* m = checkModel(entity)) m->setAlpha(alpha);
}
void EntityShininess(int entity, float shininess) {
  if (Model* m = checkModel(entity)) m->setShininess(shininess);
}
// A layer index outside the brush's eight is ignored.
void EntityTexture(int entity, int texture, int frame, int index) {
  Model* m = checkModel(entity);
  if (!m) return;
  Texture* t = checkTexture(texture);
  // The layer range is tested before the call, so setTexture sees only indices from 0 to
  // kBrushLayers - 1.
  if (t && index >= 0 && index < kBrushLayers) m->setTexture(index, *t, frame);
}
void EntityBlend(int entity, int blend) {
  if (Model* m = checkModel(entity)) m->setBlend(blend);
}
void EntityFX(int entity, int fx) {
  if (Model* m = checkModel(entity)) m->setFX(fx);
}
void EntityAutoFade(int entity, float near, float far) {
  if (Model* m = checkModel(entity)) m->setAutoFade(near, far);
}
void EntityOrder(int entity, int order) {
  if (Model* m = checkModel(entity)) m->setOrder(order);
}

// ---- Collision settings and results ------------------------------------------------------

void ResetEntity(int entity) {
  if (Object* o = checkObject(entity)) o->reset();
}

// A registered object leaves the world and comes back under its new type.
void setType(Object* o, int type) {
  // remove does two jobs: it takes the object out while it still carries its old type, and its
  // answer tells whether it was registered. An object the world did not hold just gets the new
  // type and stays outside.
  if (world().remove(o)) {
    o->setCollisionType(type);
    world().add(o);
    // Reset comes last, when the object is back in the world under its new type.
    o->reset();
  } else {
    o->setCollisionType(type);
  }
}

void setTypeTree(Entity* e, int type) {
  // An entity that is not an Object has no collision type and is passed over, but its children are
  // still visited.
  if (Object* o = e->asObject()) setType(o, type);
  for (Entity* c : e->getChildren()) setTypeTree(c, type);
}

void EntityType(int entity, int collisionType, int recursive) {
  Object* o = checkObject(entity);
  if (!o) return;
  if (recursive)
    setTypeTree(o, collisionType);
  else
    setType(o, collisionType);
}

void EntityPickMode(int entity, int pickGeometry, int obscurer) {
  Object* o = checkObject(entity);
  if (!o) return;
  // Pick mode and obscurer are changed with the object out of the world, as in setType, and it
  // returns only if it was there before. No reset follows here.
  const bool registered = world().remove(o);
  o->setPickMode(pickGeometry);
  o->setObscurer(obscurer != 0);
  if (registered) world().add(o);
}

int GetEntityType(int entity) {
  Object* o = checkObject(entity);
  return o ? o->getCollisionType() : 0;
}

void EntityRadius(int entity, float radius) {
  if (Object* o = checkObject(entity)) o->setRadius(radius);
}

void EntityBox(int entity, float x, float y, float z, float width, float height, float depth) {
  Object* o = checkObject(entity);
  if (!o) return;
  // Starts as the single corner point and is then updated with the opposite corner. With x -1 and
  // width 2 the box runs from -1 to 1 along x.
  Box b({x, y, z}, {x, y, z});
  b.update({x + width, y + height, z + depth});
  o->setBox(b);
}

// The other entity of a record may have been freed since the update; such a
// record is passed over rather than read through.
int EntityCollided(int entity, int type) {
  Object* o = checkObject(entity);
  if (!o) return 0;
  for (const EntityCollision* c : o->getCollisions())
    if (findEntity(toHandle(c->entity)) && c->entity->getCollisionType() == type) return toHandle(c->entity);
  return 0;
}

int CountCollisions(int entity) {
  Object* o = checkObject(entity);
  // Counts every record, including those EntityCollided passes over because the other entity is
  // gone.
  return o ? int(o->getCollisions().size()) : 0;
}

// Shared by the collision queries below: the check finds the record, the small function passed in
// picks one value from it, and R converts the value to the command's result. A refused entity or
// index answers zero.
template <typename R, typename F> R collisionField(int entity, int index, F field) {
  const EntityCollision* c = checkCollisionIndex(entity, index);
  return c ? R(field(*c)) : R(0);
}

float CollisionX(int e, int i) {
  return collisionField<float>(e, i, [](auto& c) { return c.point.x; });
}
float CollisionY(int e, int i) {
  return collisionField<float>(e, i, [](auto& c) { return c.point.y; });
}
float CollisionZ(int e, int i) {
  return collisionField<float>(e, i, [](auto& c) { return c.point.z; });
}
float CollisionNX(int e, int i) {
  return collisionField<float>(e, i, [](auto& c) { return c.collision.normal.x; });
}
float CollisionNY(int e, int i) {
  return collisionField<float>(e, i, [](auto& c) { return c.collision.normal.y; });
}
float CollisionNZ(int e, int i) {
  return collisionField<float>(e, i, [](auto& c) { return c.collision.normal.z; });
}
float CollisionTime(int e, int i) {
  return collisionField<float>(e, i, [](auto& c) { return c.collision.time; });
}
int CollisionEntity(int e, int i) {
  return collisionField<int>(e, i, [](auto& c) { return toHandle(c.entity); });
}
int CollisionSurface(int e, int i) {
  return collisionField<int>(e, i, [](auto& c) { return toHandle(c.collision.surface); });
}
int CollisionTriangle(int e, int i) {
  // Keeps the low 16 bits of the stored value, so 0x30007 is reported as 7.
  return collisionField<int>(e, i, [](auto& c) { return int(c.collision.triangle & 0xFFFF); });
}

} // namespace

// As in the other command table, each string must match its function's parameters in order and
// type, and a changed signature needs its string changed with it. Shared names such as "global" do
// not share a default; each command states its own.
void linkEntityStateCommands(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%CopyEntity%entity%parent=0", CopyEntity);
  TV_REGISTER(reg, "FreeEntity%entity", FreeEntity);
  TV_REGISTER(reg, "HideEntity%entity", HideEntity);
  TV_REGISTER(reg, "ShowEntity%entity", ShowEntity);
  // Here global defaults to 1, so a plain EntityParent keeps the entity's place in the world. The
  // placement commands and the position and rotation queries below default to 0, the parent's
  // space.
  TV_REGISTER(reg, "EntityParent%entity%parent%global=1", EntityParent);
  TV_REGISTER(reg, "%GetParent%entity", GetParent);
  TV_REGISTER(reg, "%CountChildren%entity", CountChildren);
  TV_REGISTER(reg, "%GetChild%entity%index", GetChild);
  TV_REGISTER(reg, "%FindChild%entity$name", FindChild);
  TV_REGISTER(reg, "NameEntity%entity$name", NameEntity);
  TV_REGISTER(reg, "$EntityName%entity", EntityName);
  TV_REGISTER(reg, "PositionEntity%entity#x#y#z%global=0", PositionEntity);
  TV_REGISTER(reg, "MoveEntity%entity#x#y#z", MoveEntity);
  TV_REGISTER(reg, "TranslateEntity%entity#x#y#z%global=0", TranslateEntity);
  TV_REGISTER(reg, "ScaleEntity%entity#x_scale#y_scale#z_scale%global=0", ScaleEntity);
  TV_REGISTER(reg, "RotateEntity%entity#pitch#yaw#roll%global=0", RotateEntity);
  TV_REGISTER(reg, "TurnEntity%entity#pitch#yaw#roll%global=0", TurnEntity);
  TV_REGISTER(reg, "PointEntity%entity%target#roll=0", PointEntity);
  TV_REGISTER(reg, "AlignToVector%entity#vector_x#vector_y#vector_z%axis#rate=1", AlignToVector);
  TV_REGISTER(reg, "#EntityX%entity%global=0", EntityX);
  TV_REGISTER(reg, "#EntityY%entity%global=0", EntityY);
  TV_REGISTER(reg, "#EntityZ%entity%global=0", EntityZ);
  TV_REGISTER(reg, "#EntityPitch%entity%global=0", EntityPitch);
  TV_REGISTER(reg, "#EntityYaw%entity%global=0", EntityYaw);
  TV_REGISTER(reg, "#EntityRoll%entity%global=0", EntityRoll);
  TV_REGISTER(reg, "#GetMatElement%entity%row%column", GetMatElement);
  TV_REGISTER(reg, "TFormPoint#x#y#z%source_entity%dest_entity", TFormPoint);
  TV_REGISTER(reg, "TFormVector#x#y#z%source_entity%dest_entity", TFormVector);
  TV_REGISTER(reg, "TFormNormal#x#y#z%source_entity%dest_entity", TFormNormal);
  TV_REGISTER(reg, "#TFormedX", TFormedX);
  TV_REGISTER(reg, "#TFormedY", TFormedY);
  TV_REGISTER(reg, "#TFormedZ", TFormedZ);
  TV_REGISTER(reg, "#VectorYaw#x#y#z", VectorYaw);
  TV_REGISTER(reg, "#VectorPitch#x#y#z", VectorPitch);
  TV_REGISTER(reg, "#DeltaYaw%src_entity%dest_entity", DeltaYaw);
  TV_REGISTER(reg, "#DeltaPitch%src_entity%dest_entity", DeltaPitch);
  TV_REGISTER(reg, "#EntityDistance%source_entity%destination_entity", EntityDistance);
  TV_REGISTER(reg, "Animate%entity%mode=1#speed=1%sequence=0#transition=0", Animate);
  TV_REGISTER(reg, "SetAnimKey%entity%pos_key=1%rot_key=1%scale_key=1", SetAnimKey);
  TV_REGISTER(reg, "%AddAnimSeq%entity%length", AddAnimSeq);
  TV_REGISTER(reg, "%ExtractAnimSeq%entity%first_frame%last_frame%anim_seq=0", ExtractAnimSeq);
  TV_REGISTER(reg, "%LoadAnimSeq%entity$file", LoadAnimSeq);
  TV_REGISTER(reg, "%AnimSeq%entity", AnimSeq);
  TV_REGISTER(reg, "#AnimTime%entity", AnimTime);
  TV_REGISTER(reg, "%AnimLength%entity", AnimLength);
  TV_REGISTER(reg, "%Animating%entity", Animating);
  TV_REGISTER(reg, "PaintEntity%entity%brush", PaintEntity);
  TV_REGISTER(reg, "EntityColor%entity#red#green#blue", EntityColor);
  TV_REGISTER(reg, "EntityAlpha%entity#alpha", EntityAlpha);
  TV_REGISTER(reg, "EntityShininess%entity#shininess", EntityShininess);
  TV_REGISTER(reg, "EntityTexture%entity%texture%frame=0%index=0", EntityTexture);
  TV_REGISTER(reg, "EntityBlend%entity%blend", EntityBlend);
  TV_REGISTER(reg, "EntityFX%entity%fx", EntityFX);
  TV_REGISTER(reg, "EntityAutoFade%entity#near#far", EntityAutoFade);
  TV_REGISTER(reg, "EntityOrder%entity%order", EntityOrder);
  TV_REGISTER(reg, "ResetEntity%entity", ResetEntity);
  TV_REGISTER(reg, "EntityType%entity%collision_type%recursive=0", EntityType);
  // The obscurer flag defaults to 1, so setting a pick mode alone also makes the entity an
  // obscurer.
  TV_REGISTER(reg, "EntityPickMode%entity%pick_geometry%obscurer=1", EntityPickMode);
  TV_REGISTER(reg, "%GetEntityType%entity", GetEntityType);
  TV_REGISTER(reg, "EntityRadius%entity#radius", EntityRadius);
  TV_REGISTER(reg, "EntityBox%entity#x#y#z#width#height#depth", EntityBox);
  TV_REGISTER(reg, "%EntityCollided%entity%type", EntityCollided);
  TV_REGISTER(reg, "%CountCollisions%entity", CountCollisions);
  TV_REGISTER(reg, "#CollisionX%entity%collision_index", CollisionX);
  TV_REGISTER(reg, "#CollisionY%entity%collision_index", CollisionY);
  TV_REGISTER(reg, "#CollisionZ%entity%collision_index", CollisionZ);
  TV_REGISTER(reg, "#CollisionNX%entity%collision_index", CollisionNX);
  TV_REGISTER(reg, "#CollisionNY%entity%collision_index", CollisionNY);
  TV_REGISTER(reg, "#CollisionNZ%entity%collision_index", CollisionNZ);
  TV_REGISTER(reg, "#CollisionTime%entity%collision_index", CollisionTime);
  TV_REGISTER(reg, "%CollisionEntity%entity%collision_index", CollisionEntity);
  TV_REGISTER(reg, "%CollisionSurface%entity%collision_index", CollisionSurface);
  TV_REGISTER(reg, "%CollisionTriangle%entity%collision_index", CollisionTriangle);
}
