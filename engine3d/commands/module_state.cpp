// The 3D command module's state: the world of a 3D display mode, the handle
// checks, the creation and freeing protocol of entity trees, ClearWorld and
// the dispatch of model files to their readers.
#include "engine3d/commands/module_state.h"

#include <vector>

#include "content3d/loaders/mesh_loader.h"
#include "engine3d/world/camera.h"
#include "engine3d/world/light.h"
#include "engine3d/world/listener.h"
#include "engine3d/mesh/mesh_model.h"
#include "engine3d/scene/scene.h"
#include "engine3d/mesh/sprite.h"
#include "engine3d/scene/texture_cache.h"
#include "engine3d/scene/texture_filter.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "runtime/core/errors.h"
#include "runtime/core/registry.h"
#include "runtime/core/text_conversions.h"

Module3DState module3d;

namespace {

// With the debug flag the message ends the program; without it the caller
// gets none and does nothing.
bool fail(const char* message) {
  if (debugMode) raiseRuntimeError(message);
  return false;
}
template <typename T> T* reject(const char* message) {
  fail(message);
  return nullptr;
}

void resetPick() { module3d.lastPick = PickResult{}; }

void setDefaultLoaderMatrices() {
  module3d.loaderMatrices.clear();
  module3d.loaderMatrices["x"] = Transform();
  Transform swapYZ;
  swapYZ.matrix = Matrix({1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  module3d.loaderMatrices["3ds"] = swapYZ;
}

} // namespace

// ---- World set-up and teardown -----------------------------------------------------

void createWorld3D() {
  Scene* scene = activeGraphicsDevice ? createScene(*activeGraphicsDevice) : nullptr;
  if (!scene) raiseRuntimeError("Unable to create 3D Scene");
  module3d.currentScene = scene;
  module3d.currentWorld = std::make_unique<World>(scene);
  module3d.projectedVector.zero();
  resetPick();
  clearTextureFilters();
  addTextureFilter("", 9); // colour and mip-mapped for every texture loaded
  setDefaultLoaderMatrices();
  module3d.activeListener = nullptr;
}

void destroyWorld3D() {
  if (!module3d.currentScene) return;
  clearWorld(true, true, true);
  clearTextureFilters();
  module3d.loaderMatrices.clear();
  module3d.currentWorld.reset();
  if (activeGraphicsDevice) activeGraphicsDevice->freeScene(module3d.currentScene);
  module3d.currentScene = nullptr;
}

// ---- Checks ---------------------------------------------------------------------

bool requireScene3D() {
  if (module3d.currentScene) return true;
  return fail("3D Graphics mode not set");
}

Texture* checkTexture(int handle) {
  return checkHandle(module3d.liveTextures, handle, "Texture does not exist");
}

Brush* checkBrush(int handle) { return checkHandle(module3d.liveBrushes, handle, "Brush does not exist"); }

bool checkParent(int handle, Entity*& parent) {
  parent = nullptr;
  if (!requireScene3D()) return false;
  if (handle == 0) return true;
  auto it = module3d.liveEntities.find(fromHandle<Entity>(handle));
  if (it == module3d.liveEntities.end()) return fail("Parent entity does not exist");
  parent = *it;
  return true;
}

Entity* checkEntity(int handle) {
  auto it = module3d.liveEntities.find(fromHandle<Entity>(handle));
  return it != module3d.liveEntities.end() ? *it : reject<Entity>("Entity does not exist");
}

namespace {

// The object narrowed by one of its kind queries, or the message.
template <typename B, typename T> T* narrow(B* base, T* (B::*kind)(), const char* message) {
  if (!base) return nullptr;
  T* k = (base->*kind)();
  return k ? k : reject<T>(message);
}

} // namespace

Object* checkObject(int handle) {
  return narrow(checkEntity(handle), &Entity::asObject, "Entity is not an object");
}
Camera* checkCamera(int handle) {
  return narrow(checkEntity(handle), &Entity::asCamera, "Entity is not a camera");
}
Light* checkLight(int handle) {
  return narrow(checkEntity(handle), &Entity::asLight, "Entity is not a light");
}
Model* checkModel(int handle) {
  return narrow(checkEntity(handle), &Entity::asModel, "Entity is not a model");
}

MeshModel* checkMesh(int handle) {
  Entity* e = checkEntity(handle);
  if (!e) return nullptr;
  MeshModel* m = e->asModel() ? e->asModel()->asMeshModel() : nullptr;
  return m ? m : reject<MeshModel>("Entity is not a mesh");
}

Sprite* checkSprite(int handle) {
  return narrow(checkModel(handle), &Model::asSprite, "Entity is not a sprite");
}
Terrain* checkTerrain(int handle) {
  return narrow(checkModel(handle), &Model::asTerrain, "Entity is not a terrain");
}
MD2Model* checkMD2(int handle) {
  return narrow(checkModel(handle), &Model::asMD2Model, "Entity is not an MD2 Model");
}
BSPModel* checkBSP(int handle) {
  return narrow(checkModel(handle), &Model::asBSPModel, "Entity is not a BSP Model");
}

bool checkVertex(const MeshSurface& s, int index) {
  if (!requireScene3D()) return false;
  if (index >= 0 && index < s.countVertices()) return true;
  return fail("Vertex index out of range");
}

bool checkVertexCoordSet(const MeshSurface& s, int index, int set) {
  if (!checkVertex(s, index)) return false;
  if (set == 0 || set == 1) return true;
  return fail("Texture coordinate set out of range");
}

const EntityCollision* checkCollisionIndex(int entity, int index) {
  Object* o = checkObject(entity);
  if (!o) return nullptr;
  const auto& list = o->getCollisions();
  if (index >= 1 && index <= int(list.size())) return list[index - 1];
  return reject<const EntityCollision>("Collision index out of range");
}

// Surfaces are in no set of their own: a handle is taken when some live mesh
// holds it. The set below remembers the surfaces found so far; freeing
// entities forgets it, and a miss looks through the live meshes once more.
namespace {

std::set<MeshSurface*> knownSurfaces;
bool knownSurfacesComplete = false;

void collectSurfaces() {
  knownSurfaces.clear();
  for (Entity* e : module3d.liveEntities) {
    Model* m = e->asModel();
    MeshModel* mesh = m ? m->asMeshModel() : nullptr;
    if (!mesh) continue;
    for (const auto& s : mesh->getSurfaces()) knownSurfaces.insert(s.get());
  }
  knownSurfacesComplete = true;
}

} // namespace

MeshSurface* liveSurface(int handle) {
  MeshSurface* s = fromHandle<MeshSurface>(handle);
  if (!s) return nullptr;
  if (knownSurfaces.count(s)) return s;
  if (knownSurfacesComplete) return nullptr;
  collectSurfaces();
  return knownSurfaces.count(s) ? s : nullptr;
}

void noteSurface(MeshSurface* s) {
  if (s) knownSurfaces.insert(s);
}

void noteSurfacesAdded() { knownSurfacesComplete = false; }

// ---- Entities entering and leaving the scene ------------------------------------

void registerEntityTree(Entity* e) {
  module3d.liveEntities.insert(e);
  knownSurfacesComplete = false; // its meshes may hold surfaces not seen yet
  for (Entity* c : e->getChildren()) registerEntityTree(c);
}

void enableEntityTree(Entity* e) {
  if (module3d.currentWorld->add(e))
    if (Object* o = e->asObject()) o->reset();
  for (Entity* c : e->getChildren()) enableEntityTree(c);
}

void disableEntityTree(Entity* e) {
  for (Entity* c : e->getChildren()) disableEntityTree(c);
  module3d.currentWorld->remove(e);
}

void unregisterEntityTree(Entity* e) {
  if (e->asListener() && e->asListener() == module3d.activeListener) module3d.activeListener = nullptr;
  for (Entity* c : e->getChildren()) unregisterEntityTree(c);
  module3d.liveEntities.erase(e);
  knownSurfaces.clear();
  knownSurfacesComplete = false;
}

int introduceEntity(std::unique_ptr<Entity> owned, Entity* parent) {
  Entity* e = owned.release(); // from here on its root is the scene's
  registerEntityTree(e);
  e->setParent(parent);
  enableEntityTree(e);
  return toHandle(e);
}

void freeEntity(Entity* e) {
  disableEntityTree(e);
  unregisterEntityTree(e);
  e->destroy();
}

void clearWorld(bool entities, bool brushes, bool textures) {
  if (entities) {
    // Only roots are freed; their subtrees go with them, and freeing a tree
    // never makes a new root, so the roots can be gathered first.
    std::vector<Entity*> roots;
    for (Entity* e : module3d.liveEntities)
      if (!e->getParent()) roots.push_back(e);
    for (Entity* e : roots) freeEntity(e);
  }
  if (brushes) module3d.liveBrushes.clear();
  if (textures) module3d.liveTextures.clear();
}

// ---- Model files ----------------------------------------------------------------

namespace {

void mergeTree(MeshModel& dest, Entity* node) {
  while (!node->getChildren().empty()) mergeTree(dest, node->getChildren().front());
  Model* m = node->asModel();
  if (MeshModel* mesh = m ? m->asMeshModel() : nullptr) {
    Transform world = node->getWorldTransform();
    mesh->transform(world);
    dest.add(*mesh);
  }
  node->destroy();
}

} // namespace

void collapseMeshTree(MeshModel& dest, std::unique_ptr<Entity> node) { mergeTree(dest, node.release()); }

void updateNormalsTree(Entity* node) {
  Model* m = node->asModel();
  if (MeshModel* mesh = m ? m->asMeshModel() : nullptr) mesh->updateNormals();
  for (Entity* c : node->getChildren()) updateNormalsTree(c);
}

// The reader of a lower-case extension; none for any other.
namespace {

MeshLoader* readerFor(const std::string& ext) {
  if (ext == "x") return &loaderX();
  if (ext == "3ds") return &loader3DS();
  if (ext == "t3d") return &loaderT3D();
  return nullptr;
}

// Points the texture cache at the model's directory while a reader runs.
struct TexturePathScope {
  explicit TexturePathScope(const std::string& name) { setTexturePath(directoryPart(name)); }
  ~TexturePathScope() { setTexturePath(""); }
  TexturePathScope(const TexturePathScope&) = delete;
  TexturePathScope& operator=(const TexturePathScope&) = delete;
};

} // namespace

std::unique_ptr<MeshModel> loadMeshFile(const std::string& file, int mode) {
  const std::string name = toLower(file);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return nullptr;
  const std::string ext = name.substr(dot + 1);
  MeshLoader* reader = readerFor(ext);
  if (!reader) return nullptr;
  // A missing entry becomes the identity.
  const Transform conversion = module3d.loaderMatrices[ext];
  TexturePathScope texturePath(name);
  return reader->load(name, conversion, mode);
}
