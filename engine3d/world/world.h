// World: the scene manager of the 3D engine. It knows which entities are
// active and keeps them in lists by kind, holds the collision rules (which
// collision type collides with which, by which method, with which response)
// and the objects of every collision type, and runs the per-frame operations:
// update with swept-sphere collision, capture, tweened rendering, picking and
// line of sight. It refers to entities; the 3D command module owns them.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "engine3d/world/collision_record.h"
#include "engine3d/world/render_context.h"

class Entity;
class Object;
class Camera;
class Model;
class Mirror;
class Listener;
class Scene;

// Methods (how the obstacle's shape is tested; also the pick modes) and responses.
enum CollisionMethod : int { kMethodSphere = 1, kMethodPolygons = 2, kMethodBox = 3 };
enum CollisionResponse : int { kResponseStop = 1, kResponseSlide = 2, kResponseSlideXZ = 3 };

struct CollisionPair {
  int method = 0;
  int response = 0;
};

class World {
public:
  using PairMap = std::map<int, CollisionPair>; // destination type -> rule

  // Draws through the scene (not owned), which outlives the world; a world
  // without a scene simulates and picks but renders nothing.
  explicit World(Scene* scene);
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // False when already registered / not registered; nothing changes then.
  bool add(Entity* e);
  bool remove(Entity* e);
  bool isRegistered(Entity* e) const { return registered_.count(e) != 0; }

  void clearCollisions() { pairs_.clear(); }
  void addCollisionPair(int source, int destination, int method, int response);

  // One swept sphere against one object placed by t; true only when an
  // earlier contact was stored in c.
  static bool hitTest(const LineSegment& sweep, float radius, Object* target, const Transform& t, int method,
                      Collision& c);

  void capture();
  void update(float elapsed);
  void collide(Object* o, const PairMap& destinations);
  void render(float tween);

  // The nearest pickable object the line (or swept sphere) meets, filling the
  // result; none leaves the result as it was.
  Object* pick(const LineSegment& line, float radius, PickResult& result);
  // False when a pickable obscurer other than the two lies on the line between them.
  bool canSee(Entity* src, Entity* dst);

  const std::vector<Object*>& getObjects() const { return objects_; }
  const std::vector<Camera*>& getCameras() const { return cameras_; }
  const std::vector<Model*>& getModels() const { return models_; }
  const std::vector<Mirror*>& getMirrors() const { return mirrors_; }
  const std::vector<Listener*>& getListeners() const { return listeners_; }
  const std::vector<Object*>& getPickables() const { return pickables_; }
  const std::map<int, PairMap>& getCollisionPairs() const { return pairs_; }
  const std::map<int, std::set<Object*>>& getTypeSets() const { return typeSets_; }

private:
  void renderPass(Camera* camera, Mirror* mirror);
  void drawModel(Model* m, const RenderContext& rc);
  void drawTransparent();
  void pushTransparent(Model* m);

  Scene* scene_;
  std::vector<Object*> objects_;
  std::vector<Camera*> cameras_;
  std::vector<Model*> models_;
  std::vector<Mirror*> mirrors_;
  std::vector<Listener*> listeners_;
  std::vector<Object*> pickables_;
  std::set<Entity*> registered_;
  std::map<int, PairMap> pairs_;
  std::map<int, std::set<Object*>> typeSets_;

  // Renderer working state, kept across frames for its storage.
  struct Ranked {
    double key; // an order (exact for every 32-bit value) or a distance
    Model* model;
    bool operator<(const Ranked& b) const { return key < b.key; }
  };
  std::vector<Model*> ordered_;
  std::vector<Model*> unordered_;
  std::vector<Ranked> orderHeap_;
  std::vector<Ranked> transparentHeap_;
  Transform passCamera_;
};
