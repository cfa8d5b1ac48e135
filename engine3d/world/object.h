// Object: the entity that takes part in the world's simulation. It adds a
// collision type, radius and box, a pick mode, the collisions of the last
// world update, the pose after the previous update (start of the collision
// sweep and base of the velocity), the captured pose and the render transform
// tweened between it and the current pose, the sound channels it emits, its
// own animation keys and an optional Animator.
#pragma once

#include <memory>
#include <vector>

#include "engine3d/world/animation.h"
#include "engine3d/world/animator.h"
#include "engine3d/world/collision_record.h"
#include "engine3d/world/entity.h"

class Sound;
class Channel;

class Object : public Entity {
public:
  Object();
  // Entity copy plus collision type, radius, box, pick mode and obscurer;
  // everything else fresh (no keys, no Animator, not captured).
  Object(const Object& other);
  ~Object() override;

  Entity* clone() const override { return new Object(*this); }
  Object* asObject() override { return this; }

  // The polygon hit test of the family: sweep and radius against this object
  // placed by the transform; true when it stored an earlier contact.
  virtual bool collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t);
  virtual void capture();
  virtual void animate(float elapsed);
  // Render transform for the tween; false when the object is not drawn.
  virtual bool beginRender(float tween);

  void update(float elapsed);
  void updateVelocity();
  void reset();
  void addCollision(EntityCollision* c) { collisions_.push_back(c); }

  int getCollisionType() const { return collisionType_; }
  void setCollisionType(int type) { collisionType_ = type; }
  float getRadius() const { return radius_; }
  void setRadius(float r) { radius_ = r; }
  const Box& getBox() const { return box_; }
  void setBox(const Box& b) { box_ = b; }
  // 0 not pickable, 1 sphere, 2 polygons, 3 box.
  int getPickMode() const { return pickMode_; }
  void setPickMode(int mode) { pickMode_ = mode; }
  bool isObscurer() const { return obscurer_; }
  void setObscurer(bool o) { obscurer_ = o; }

  const Vector& getVelocity() const { return velocity_; }
  const std::vector<EntityCollision*>& getCollisions() const { return collisions_; }
  const Transform& getRenderTransform() const { return renderTransform_; }
  const Transform& getPrevTransform() const { return prevTransform_; }
  float getElapsed() const { return elapsed_; }
  bool isCaptured() const { return captured_; }

  Animator* getAnimator() const { return animator_.get(); }
  void setAnimator(std::unique_ptr<Animator> a) { animator_ = std::move(a); }
  // A handle copy of the own keys.
  Animation getAnimation() const { return animation_; }
  Animation& ownAnimation() { return animation_; }
  Object* getCopyLink() const { return copyLink_; }

  // Plays the sound at the world position with the velocity; none when it
  // cannot play or there is no sound.
  Channel* emitSound(Sound* sound);
  const std::vector<Channel*>& getChannels() const { return channels_; }

  // The copy of this object and its descendants, detached and unregistered.
  Object* copyTree();

protected:
  Transform renderTransform_;

private:
  void moveChannels(const Vector& velocity);

  int collisionType_ = 0;
  float radius_ = 1;
  std::vector<EntityCollision*> collisions_; // records of the pool, not owned
  bool captured_ = false;
  Box box_{{-1, -1, -1}, {1, 1, 1}};
  int pickMode_ = 0;
  bool obscurer_ = false;
  Transform prevTransform_;
  float elapsed_ = 0;
  Vector velocity_;
  std::vector<Channel*> channels_; // not owned; entries may be empty
  Vector capturedPosition_;
  Vector capturedScale_;
  Quat capturedRotation_;
  Object* copyLink_ = nullptr;
  Animation animation_;
  std::unique_ptr<Animator> animator_;
};
