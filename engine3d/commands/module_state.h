// The 3D command module's shared state and the rules every one of its
// commands follows: the world made with a 3D display mode and freed with it,
// the live sets that handles are checked against, the protocol by which new
// entities enter the scene, ClearWorld, and the dispatch of model files.
//
// Handles are the addresses of engine objects. The checks raise their message
// while the debug flag is set; without it they still look the handle up
// wherever a stale one would reach freed memory, and the command then does
// nothing and gives 0.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine3d/scene/brush.h"
#include "engine3d/world/collision_record.h"
#include "engine3d/geom/geometry.h"
#include "engine3d/scene/texture.h"
#include "engine3d/world/world.h"
#include "runtime/core/handle_set.h"
#include "runtime/core/thunk.h"

class BSPModel;
class Camera;
class Entity;
class Light;
class Listener;
class MD2Model;
class MeshModel;
class Model;
class Object;
class Scene;
class Sprite;
class MeshSurface;
class Terrain;

struct Module3DState {
  Scene* currentScene = nullptr; // set while a 3D display mode is open
  std::unique_ptr<World> currentWorld;
  std::set<Entity*> liveEntities; // every entity of a tree handed to the program
  HandleSet<Texture> liveTextures;
  HandleSet<Brush> liveBrushes;
  Listener* activeListener = nullptr;
  int lastRenderTriangles = 0;
  PickResult lastPick;
  Vector tformedVector;
  Vector projectedVector;
  // File extension -> the conversion its model reader applies.
  std::map<std::string, Transform> loaderMatrices;
};

extern Module3DState module3d;

// ---- World set-up and teardown (hooked into the 2D graphics module) -----------

// After Graphics3D has opened its display; "Unable to create 3D Scene" in every
// mode when the device cannot carry a scene.
void createWorld3D();
// Before every display change and at module destroy; nothing without a world.
void destroyWorld3D();

// ---- Checks ---------------------------------------------------------------------

bool requireScene3D();
Texture* checkTexture(int handle);
Brush* checkBrush(int handle);
// True when the parent handle is 0 or live (parent then set), in a 3D mode.
bool checkParent(int handle, Entity*& parent);
Entity* checkEntity(int handle);
Object* checkObject(int handle);
Camera* checkCamera(int handle);
Light* checkLight(int handle);
Model* checkModel(int handle);
MeshModel* checkMesh(int handle);
Sprite* checkSprite(int handle);
Terrain* checkTerrain(int handle);
MD2Model* checkMD2(int handle);
BSPModel* checkBSP(int handle);
// Vertex index 0 <= i < count (and coordinate set 0 or 1).
bool checkVertex(const MeshSurface& s, int index);
bool checkVertexCoordSet(const MeshSurface& s, int index, int set);
// The collision record of a 1-based index.
const EntityCollision* checkCollisionIndex(int entity, int index);
// The surface a handle names: one of a live mesh, found in every mode; none
// otherwise (surface handles have no message of their own).
MeshSurface* liveSurface(int handle);
// A new surface made by a command, known at once; surfaces that an engine
// operation added to a live mesh, found at the next miss.
void noteSurface(MeshSurface* s);
void noteSurfacesAdded();

// ---- Entities entering and leaving the scene ------------------------------------

void registerEntityTree(Entity* e);
void enableEntityTree(Entity* e);
void disableEntityTree(Entity* e);
void unregisterEntityTree(Entity* e);
// The end of every creating command: registers the tree, gives it the parent
// (none for 0) and adds it to the world; the tree now belongs to the scene.
int introduceEntity(std::unique_ptr<Entity> e, Entity* parent);
// Out of the world, out of the live set, destroyed with its subtree.
void freeEntity(Entity* e);
void clearWorld(bool entities, bool brushes, bool textures);

// ---- Model files ----------------------------------------------------------------

// Mode 0 everything, 1 without animation, 2 animation only. The root of an
// unregistered, unparented tree, or none (no message).
std::unique_ptr<MeshModel> loadMeshFile(const std::string& file, int mode);
// Merges node's tree into dest in world space, children first; the tree is gone after.
void collapseMeshTree(MeshModel& dest, std::unique_ptr<Entity> node);
void updateNormalsTree(Entity* node);

// ---- Conversions at the language boundary --------------------------------------

inline Vector colorArg(float r, float g, float b) {
  constexpr float k = 0.003921569f; // 1 / 255
  return {r * k, g * k, b * k};
}

// ---- The command groups, registered by torva3d_link in this order ---------------

void linkSceneCommands(torva::RegisterCallback reg);       // commands_scene.cpp
void linkMeshCommands(torva::RegisterCallback reg);        // commands_mesh.cpp
void linkCameraCommands(torva::RegisterCallback reg);      // commands_camera.cpp
void linkEntityKindCommands(torva::RegisterCallback reg);  // commands_entity_kinds.cpp
void linkEntityStateCommands(torva::RegisterCallback reg); // commands_entity_state.cpp
