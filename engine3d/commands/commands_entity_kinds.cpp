// 3D commands that make the entity kinds other than meshes and cameras and set
// what is particular to each: lights, pivots, mirrors, planes, sprites, MD2
// models, BSP levels, terrains, and the 3D sound listener with the command
// that emits sounds from entities.
#include <algorithm>
#include <memory>

#include "content3d/bsp/bsp_model.h"
#include "content3d/md2/md2_model.h"
#include "content3d/terrain/terrain_entity.h"
#include "content3d/terrain/terrain_loading.h"
#include "engine3d/world/light.h"
#include "engine3d/world/listener.h"
#include "engine3d/world/mirror.h"
#include "engine3d/commands/module_state.h"
#include "engine3d/world/pivot.h"
#include "engine3d/mesh/plane_model.h"
#include "engine3d/mesh/sprite.h"
#include "media/audio/audio.h"
#include "runtime/core/errors.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"

namespace {

// ---- Lights --------------------------------------------------------------------------

int CreateLight(int type, int parent) {
  // checkParent both judges the parent handle and fills p, which holds nothing meaningful before
  // the call. It therefore runs first, and a refused parent ends the command with 0 before a light
  // has been built. The other creating commands here follow the same pattern.
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  // The light is built for the current scene, so one must be set by the time this runs. Ownership
  // moves into introduceEntity, and its answer is what the caller gets.
  return introduceEntity(std::make_unique<Light>(*module3d.currentScene, type), p);
}

void LightColor(int light, float red, float green, float blue) {
  // A handle that checkLight turns down yields null and the command does nothing. The setters
  // below rely on the same test, so none of them reaches through a null pointer.
  if (Light* l = checkLight(light)) l->setColor(colorArg(red, green, blue));
}

void LightRange(int light, float range) {
  if (Light* l = checkLight(light)) l->setRange(range);
}

// Inner within 0..180 degrees; outer no smaller than inner and at most 180.
void LightConeAngles(int light, float innerAngle, float outerAngle) {
  Light* l = checkLight(light);
  if (!l) return;
  // Converted to radians first, then limited, so the bounds 0 and pi stand for 0 and 180 degrees.
  // The limited value, not the raw argument, is what the outer angle is compared with.
  const float inner = std::clamp(innerAngle * kDegToRad, 0.0f, kPi);
  float outer = outerAngle * kDegToRad;
  // Because inner is already at most pi, both branches stay within pi. Inner 60 with outer 30
  // gives 60 and 60; inner 40 with outer 200 gives 40 and 180; inner 200 with outer 90 gives 180
  // and 180.
  outer = outer < inner ? inner : std::min(outer, kPi);
  l->setConeAngles(inner, outer);
}

// ---- Pivots, mirrors and planes ----------------------------------------------------

int CreatePivot(int parent) {
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  return introduceEntity(std::make_unique<Pivot>(), p);
}

int CreateMirror(int parent) {
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  return introduceEntity(std::make_unique<Mirror>(), p);
}

// The plane keeps its segment count in range itself; the message comes with
// the debug flag.
int CreatePlane(int segments, int parent) {
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  // Accepts 1 to 20. Without the debug flag no message is raised and the count goes to the plane
  // as given.
  if (debugMode && (segments < 1 || segments > 20)) raiseRuntimeError("Illegal number of segments");
  return introduceEntity(std::make_unique<PlaneModel>(segments), p);
}

// ---- Sprites ---------------------------------------------------------------------------

int CreateSprite(int parent) {
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  auto sprite = std::make_unique<Sprite>();
  // Set before the sprite is handed over, because the local pointer is empty after the move.
  sprite->setFX(kFxFullBright);
  return introduceEntity(std::move(sprite), p);
}

// The texture is not registered: the sprite's brush keeps it.
int LoadSprite(RuntimeString* file, int textureFlags, int parent) {
  // Wrapped before the parent check, so the argument is in the wrapper's hands on every way out,
  // including the early return for a bad parent.
  StringArg name(file);
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  Texture texture;
  texture.load(name.str(), textureFlags);
  // A texture without a first frame counts as a failed load. Testing it before the sprite is made
  // means a failure answers 0 and leaves no half-finished entity behind.
  if (!texture.getFrame(0)) return 0;
  auto sprite = std::make_unique<Sprite>();
  sprite->setTexture(0, texture, 0);
  // The blend follows the image. With transparency, alpha decides what shows through; without it,
  // the colours are added to the background, so black parts of the picture contribute nothing and
  // seem to vanish.
  sprite->setBlend(texture.isTransparent() ? kBlendAlpha : kBlendAdd);
  sprite->setFX(kFxFullBright);
  return introduceEntity(std::move(sprite), p);
}

void RotateSprite(int sprite, float angle) {
  // Degrees come in and radians go to the sprite: 90 becomes about 1.571. The angle is not wrapped
  // or limited here.
  if (Sprite* s = checkSprite(sprite)) s->setRotation(angle * kDegToRad);
}
void ScaleSprite(int sprite, float xScale, float yScale) {
  if (Sprite* s = checkSprite(sprite)) s->setScale(xScale, yScale);
}
void HandleSprite(int sprite, float xHandle, float yHandle) {
  if (Sprite* s = checkSprite(sprite)) s->setHandle(xHandle, yHandle);
}
void SpriteViewMode(int sprite, int viewMode) {
  if (Sprite* s = checkSprite(sprite)) s->setViewMode(viewMode);
}

// ---- MD2 models ------------------------------------------------------------------------

int LoadMD2(RuntimeString* file, int parent) {
  StringArg name(file);
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  std::unique_ptr<MD2Model> model = loadMD2(name.str());
  // A failed load leaves the pointer null and answers 0, so introduceEntity is reached only with a
  // real model.
  return model ? introduceEntity(std::move(model), p) : 0;
}

void AnimateMD2(int md2, int mode, float speed, int firstFrame, int lastFrame, float transition) {
  // The order of the arguments changes here: the command takes mode and speed first, while
  // startAnimation wants the frame range first. Both frames, like the mode, are integers, so a
  // mix-up would compile without complaint.
  if (MD2Model* m = checkMD2(md2)) m->startAnimation(firstFrame, lastFrame, mode, speed, transition);
}

float MD2AnimTime(int md2) {
  MD2Model* m = checkMD2(md2);
  // A rejected handle also answers 0, so the result alone does not tell it from an animation
  // standing at time 0.
  return m ? m->getTime() : 0;
}

int MD2AnimLength(int md2) {
  MD2Model* m = checkMD2(md2);
  // Counts the frames in the model's data, whatever range AnimateMD2 was last given.
  return m ? m->getData().frameCount() : 0;
}

int MD2Animating(int md2) {
  MD2Model* m = checkMD2(md2);
  return m && m->isAnimating() ? 1 : 0;
}

// ---- BSP levels ------------------------------------------------------------------------

int LoadBSP(RuntimeString* file, float gammaAdj, int parent) {
  StringArg name(file);
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  std::unique_ptr<BSPModel> level = loadBSP(name.str(), gammaAdj);
  // As with LoadMD2, null means the level could not be loaded and becomes 0.
  return level ? introduceEntity(std::move(level), p) : 0;
}

void BSPAmbientLight(int bsp, float red, float green, float blue) {
  if (BSPModel* b = checkBSP(bsp)) b->setAmbientLight(colorArg(red, green, blue));
}

void BSPLighting(int bsp, int useLightmaps) {
  if (BSPModel* b = checkBSP(bsp)) b->setLighting(useLightmaps != 0);
}

// ---- Terrains --------------------------------------------------------------------------

int CreateTerrain(int gridSize, int parent) {
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  // The raw pointer goes into a unique_ptr at once, so the terrain has an owner before
  // introduceEntity takes it over.
  return introduceEntity(std::unique_ptr<Terrain>(createTerrain(gridSize)), p);
}

int LoadTerrain(RuntimeString* heightmapFile, int parent) {
  StringArg name(heightmapFile);
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  return introduceEntity(std::unique_ptr<Terrain>(loadTerrain(name.str())), p);
}

void TerrainDetail(int terrain, int detailLevel, int morph) {
  if (Terrain* t = checkTerrain(terrain)) t->setDetail(detailLevel, morph != 0);
}

void TerrainShading(int terrain, int enable) {
  if (Terrain* t = checkTerrain(terrain)) t->setShading(enable != 0);
}

// The coordinate to return is a template argument, which lets the three commands share one body.
// Each call works out the whole surface point and keeps one component, so asking for X, Y and Z
// computes the point three times.
template <float Vector::*C> float terrainPoint(int terrain, float x, float y, float z) {
  Terrain* t = checkTerrain(terrain);
  return t ? t->surfacePoint({x, y, z}).*C : 0;
}

float TerrainX(int terrain, float x, float y, float z) { return terrainPoint<&Vector::x>(terrain, x, y, z); }
float TerrainY(int terrain, float x, float y, float z) { return terrainPoint<&Vector::y>(terrain, x, y, z); }
float TerrainZ(int terrain, float x, float y, float z) { return terrainPoint<&Vector::z>(terrain, x, y, z); }

int TerrainSize(int terrain) {
  Terrain* t = checkTerrain(terrain);
  return t ? t->getSize() : 0;
}

float TerrainHeight(int terrain, int terrainX, int terrainZ) {
  Terrain* t = checkTerrain(terrain);
  // These are whole grid coordinates, unlike the floating-point positions TerrainX, TerrainY and
  // TerrainZ take. They are passed on unaltered, with no range test here.
  return t ? t->getHeight(terrainX, terrainZ) : 0;
}

void ModifyTerrain(int terrain, int terrainX, int terrainZ, float height, int realtime) {
  if (Terrain* t = checkTerrain(terrain)) t->setHeight(terrainX, terrainZ, height, realtime != 0);
}

// ---- 3D sound --------------------------------------------------------------------------

int CreateListener(int parent, float rolloffFactor, float dopplerScale, float distanceScale) {
  Entity* p;
  if (!checkParent(parent, p)) return 0;
  // The second listener is refused only under the debug flag. Otherwise the newest one takes over
  // as the active listener.
  if (debugMode && module3d.activeListener) raiseRuntimeError("Listener already created");
  auto listener = std::make_unique<Listener>(rolloffFactor, dopplerScale, distanceScale);
  // The plain pointer must be noted before the move below, after which listener.get() would give
  // null. It does not own the listener; introduceEntity receives the ownership.
  module3d.activeListener = listener.get();
  return introduceEntity(std::move(listener), p);
}

// A sound handle is taken only when the audio object knows it.
int EmitSound(int sound, int entity) {
  Object* o = checkObject(entity);
  if (debugMode && !module3d.activeListener) raiseRuntimeError("No Listener created");
  // With no running platform or no audio object, audio is null, the sound is never looked up and
  // the command answers 0 without a message.
  Audio* audio = activePlatformRuntime ? activePlatformRuntime->audio.get() : nullptr;
  Sound* s = audio ? audio->verifySound(fromHandle<Sound>(sound)) : nullptr;
  // Both the entity and the sound must have passed their checks. The result is a handle to what
  // emitSound returned.
  return o && s ? toHandle(o->emitSound(s)) : 0;
}

} // namespace

// Each string describes one command and must agree with the C++ signature in order and type. The
// sign in front of the name gives the result (% integer, # float, $ string, none for nothing), and
// each parameter follows with its own sign and an optional default. So
// "%LoadBSP$file#gamma_adj=0%parent=0" matches int LoadBSP(RuntimeString*, float, int).
void linkEntityKindCommands(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%CreateLight%type=1%parent=0", CreateLight);
  TV_REGISTER(reg, "LightColor%light#red#green#blue", LightColor);
  TV_REGISTER(reg, "LightRange%light#range", LightRange);
  TV_REGISTER(reg, "LightConeAngles%light#inner_angle#outer_angle", LightConeAngles);
  TV_REGISTER(reg, "%CreatePivot%parent=0", CreatePivot);
  TV_REGISTER(reg, "%CreateMirror%parent=0", CreateMirror);
  TV_REGISTER(reg, "%CreatePlane%segments=1%parent=0", CreatePlane);
  TV_REGISTER(reg, "%CreateSprite%parent=0", CreateSprite);
  TV_REGISTER(reg, "%LoadSprite$file%texture_flags=1%parent=0", LoadSprite);
  TV_REGISTER(reg, "RotateSprite%sprite#angle", RotateSprite);
  TV_REGISTER(reg, "ScaleSprite%sprite#x_scale#y_scale", ScaleSprite);
  TV_REGISTER(reg, "HandleSprite%sprite#x_handle#y_handle", HandleSprite);
  TV_REGISTER(reg, "SpriteViewMode%sprite%view_mode", SpriteViewMode);
  TV_REGISTER(reg, "%LoadMD2$file%parent=0", LoadMD2);
  TV_REGISTER(reg, "AnimateMD2%md2%mode=1#speed=1%first_frame=0%last_frame=9999#transition=0", AnimateMD2);
  TV_REGISTER(reg, "#MD2AnimTime%md2", MD2AnimTime);
  TV_REGISTER(reg, "%MD2AnimLength%md2", MD2AnimLength);
  TV_REGISTER(reg, "%MD2Animating%md2", MD2Animating);
  TV_REGISTER(reg, "%LoadBSP$file#gamma_adj=0%parent=0", LoadBSP);
  TV_REGISTER(reg, "BSPAmbientLight%bsp#red#green#blue", BSPAmbientLight);
  TV_REGISTER(reg, "BSPLighting%bsp%use_lightmaps", BSPLighting);
  TV_REGISTER(reg, "%CreateTerrain%grid_size%parent=0", CreateTerrain);
  TV_REGISTER(reg, "%LoadTerrain$heightmap_file%parent=0", LoadTerrain);
  TV_REGISTER(reg, "TerrainDetail%terrain%detail_level%morph=0", TerrainDetail);
  TV_REGISTER(reg, "TerrainShading%terrain%enable", TerrainShading);
  TV_REGISTER(reg, "#TerrainX%terrain#world_x#world_y#world_z", TerrainX);
  TV_REGISTER(reg, "#TerrainY%terrain#world_x#world_y#world_z", TerrainY);
  TV_REGISTER(reg, "#TerrainZ%terrain#world_x#world_y#world_z", TerrainZ);
  TV_REGISTER(reg, "%TerrainSize%terrain", TerrainSize);
  TV_REGISTER(reg, "#TerrainHeight%terrain%terrain_x%terrain_z", TerrainHeight);
  TV_REGISTER(reg, "ModifyTerrain%terrain%terrain_x%terrain_z#height%realtime=0", ModifyTerrain);
  // Unlike the other creating commands, this one gives parent no default, so the caller has to
  // name it, with 0 for none.
  TV_REGISTER(reg, "%CreateListener%parent#rolloff_factor=1#doppler_scale=1#distance_scale=1",
              CreateListener);
  TV_REGISTER(reg, "%EmitSound%sound%entity", EmitSound);
}
