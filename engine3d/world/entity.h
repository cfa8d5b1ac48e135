// Entity: the node of the 3D scene graph and the root of the entity class
// family. It holds a name, a parent and ordered, owned children, and a local
// pose (rotation, position, scale) from which the local and world transforms
// are derived lazily behind two stale bits. Every handle the 3D commands give
// out as an entity is one of these.
#pragma once

#include <string>
#include <vector>

#include "engine3d/geom/geometry.h"

class Object;
class Camera;
class Light;
class Model;
class Mirror;
class Listener;

class Entity {
public:
  Entity() = default;
  // Name and local pose; no parent, no children, both caches stale.
  Entity(const Entity& other);
  Entity& operator=(const Entity&) = delete;
  // Destroys the children last-attached first, then leaves the parent. The
  // World is not touched: whoever frees an entity removes its tree first.
  virtual ~Entity();

  // Runs the destructor chain and frees the entity.
  void destroy() { delete this; }
  // A new detached copy (see Object::copyTree), or none for a plain Entity.
  virtual Entity* clone() const { return nullptr; }
  virtual Object* asObject() { return nullptr; }
  virtual Camera* asCamera() { return nullptr; }
  virtual Light* asLight() { return nullptr; }
  virtual Model* asModel() { return nullptr; }
  virtual Mirror* asMirror() { return nullptr; }
  virtual Listener* asListener() { return nullptr; }

  const std::string& getName() const { return name_; }
  void setName(const std::string& name) { name_ = name; }

  Entity* getParent() const { return parent_; }
  // Appends to the new parent's children; the local pose is kept, so the
  // world pose follows the new parent.
  void setParent(Entity* parent);
  const std::vector<Entity*>& getChildren() const { return children_; }

  const Vector& getLocalPosition() const { return localPosition_; }
  const Vector& getLocalScale() const { return localScale_; }
  const Quat& getLocalRotation() const { return localRotation_; }
  void setLocalPosition(const Vector& p);
  void setLocalScale(const Vector& s);
  // Stored divided by its length (a zero quaternion gives NaNs).
  void setLocalRotation(const Quat& q);
  void setLocalTransform(const Transform& t);

  const Transform& getLocalTransform();
  const Transform& getWorldTransform();
  const Vector& getWorldPosition() { return getWorldTransform().position; }
  // Walk the parent chain on every request (no cache).
  const Vector& getWorldScale();
  const Quat& getWorldRotation();

  void setWorldPosition(const Vector& p);
  void setWorldScale(const Vector& s);
  void setWorldRotation(const Quat& q);
  void setWorldTransform(const Transform& t);

  void invalidateWorld();

  // Stale bits of the two transform caches.
  enum : unsigned { kLocalStale = 1, kWorldStale = 2 };
  unsigned staleFlags() const { return flags_; }

private:
  void invalidate();
  void decompose(const Transform& t);
  void removeChild(Entity* child);

  std::string name_;
  Entity* parent_ = nullptr;
  std::vector<Entity*> children_; // owned; addresses are the language's handles
  unsigned flags_ = 0;
  Quat localRotation_;
  Vector localPosition_;
  Vector localScale_{1, 1, 1};
  Transform localTransform_;
  Quat worldRotation_;
  Vector worldScale_{1, 1, 1};
  Transform worldTransform_;
};
