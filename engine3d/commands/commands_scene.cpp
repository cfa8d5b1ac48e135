// 3D commands for device-wide settings, driving the world (collision pairs,
// update, capture, render), statistics, and the textures and brushes that
// programs hold by handle. Giving a texture or brush to something hands it a
// reference or copy of its own, so freeing a handle never takes it away.
#include <memory>

#include "engine3d/world/engine_stats.h"
#include "engine3d/commands/module_state.h"
#include "engine3d/scene/scene.h"
#include "engine3d/scene/texture_cache.h"
#include "engine3d/scene/texture_filter.h"
#include "media/gfx/canvas.h"
#include "runtime/lang/runtime_string.h"

namespace {

// Both accessors follow their pointer without a test, so call them only after requireScene3D has
// answered true.
Scene& scene() { return *module3d.currentScene; }
// The world is made right after the scene and released just before it, so the scene check covers
// this one too.
World& world() { return *module3d.currentWorld; }

// ---- Scene and world --------------------------------------------------------------

void LoaderMatrix(RuntimeString* fileExt, float xx, float xy, float xz, float yx, float yy, float yz,
                  float zx, float zy, float zz) {
  StringArg ext(fileExt);
  Transform t;
  // Only the matrix is given; the position keeps its default. The built-in entry for 3ds shows the
  // layout: rows (1,0,0), (0,0,1), (0,1,0) exchange y and z.
  t.matrix = Matrix({xx, xy, xz}, {yx, yy, yz}, {zx, zy, zz});
  // Replaces an entry already there, the built-in ones included. createWorld3D refills the table,
  // so matrices set before a 3D mode starts are lost.
  module3d.loaderMatrices[ext.str()] = t; // as given: only lower-case keys meet a file
}

void HWMultiTex(int enable) {
  // The pattern of these settings: without a 3D mode the command raises a message under the debug
  // flag and otherwise does nothing.
  if (requireScene3D()) scene().setHWMultiTex(enable != 0);
}
void WBuffer(int enable) {
  if (requireScene3D()) scene().setWBuffer(enable != 0);
}
void Dither(int enable) {
  if (requireScene3D()) scene().setDither(enable != 0);
}
void AntiAlias(int enable) {
  if (requireScene3D()) scene().setAntiAlias(enable != 0);
}
void WireFrame(int enable) {
  if (requireScene3D()) scene().setWireFrame(enable != 0);
}
void AmbientLight(float red, float green, float blue) {
  if (requireScene3D()) scene().setAmbient(colorArg(red, green, blue));
}

void ClearCollisions() {
  if (requireScene3D()) world().clearCollisions();
}
void Collisions(int sourceType, int destinationType, int method, int response) {
  if (requireScene3D()) world().addCollisionPair(sourceType, destinationType, method, response);
}
void UpdateWorld(float elapsed) {
  if (requireScene3D()) world().update(elapsed);
}
void CaptureWorld() {
  if (requireScene3D()) world().capture();
}
void RenderWorld(float tween) {
  if (!requireScene3D()) return;
  // The scene's counter keeps running across renders, so the triangles of this one are the
  // difference: 1200 before and 1950 after gives 750.
  int before = scene().trianglesDrawn();
  world().render(tween);
  // Kept for TrisRendered, which gives this number until the next RenderWorld replaces it.
  module3d.lastRenderTriangles = scene().trianglesDrawn() - before;
}

void ClearWorld(int entities, int brushes, int textures) {
  // Entities go first, then brushes, then textures, each only when its flag is set. Handles to
  // what was cleared are no longer accepted.
  clearWorld(entities != 0, brushes != 0, textures != 0);
}
int ActiveTextures() { return activeTextureCount(); }
int TrisRendered() { return module3d.lastRenderTriangles; }
// Entries beyond the table answer 0.
float Stats3D(int type) { return type >= 0 && type < kEngineStatCount ? engineStats[type] : 0.0f; }

// ---- Textures ---------------------------------------------------------------------

int registerTexture(std::unique_ptr<Texture> t) { return toHandle(module3d.liveTextures.add(std::move(t))); }

int CreateTexture(int width, int height, int flags, int frames) {
  if (!requireScene3D()) return 0;
  // The local pointer owns the texture until registerTexture moves it into the live set; from then
  // on it stays there until FreeTexture or ClearWorld.
  auto t = std::make_unique<Texture>();
  t->create(width, height, flags, frames);
  return registerTexture(std::move(t));
}

// A loaded texture is registered only when it has a first frame.
int keepLoaded(std::unique_ptr<Texture> t) { return t->getFrame(0) ? registerTexture(std::move(t)) : 0; }

int LoadTexture(RuntimeString* file, int flags) {
  StringArg name(file);
  if (!requireScene3D()) return 0;
  auto t = std::make_unique<Texture>();
  t->load(name.str(), flags);
  // On a failed load keepLoaded answers 0, and the texture is destroyed with its pointer, so no
  // handle to an empty texture gets out.
  return keepLoaded(std::move(t));
}

int LoadAnimTexture(RuntimeString* file, int flags, int width, int height, int first, int count) {
  StringArg name(file);
  if (!requireScene3D()) return 0;
  auto t = std::make_unique<Texture>();
  t->loadAnim(name.str(), flags, width, height, first, count);
  // Same rule as LoadTexture: without a frame 0 the result is 0.
  return keepLoaded(std::move(t));
}

void FreeTexture(int texture) {
  // Takes the texture out of the live set, so a later use of the handle fails in checkTexture.
  if (Texture* t = checkTexture(texture)) module3d.liveTextures.destroy(t);
}
void TextureBlend(int texture, int blend) {
  if (Texture* t = checkTexture(texture)) t->setBlend(blend);
}
void TextureCoords(int texture, int coords) {
  if (Texture* t = checkTexture(texture)) t->setCoords(coords);
}
void ScaleTexture(int texture, float uScale, float vScale) {
  // The texture's scale acts on the coordinates, which works opposite to the picture: a uScale of
  // 2 passes 0.5, so the image looks twice as wide.
  if (Texture* t = checkTexture(texture)) t->setScale(1 / uScale, 1 / vScale);
}
void RotateTexture(int texture, float angle) {
  // Negated for the same reason, and turned into radians: 90 degrees passes about -1.5708.
  if (Texture* t = checkTexture(texture)) t->setRotation(-angle * kDegToRad);
}
void PositionTexture(int texture, float uOffset, float vOffset) {
  // Moving the picture one way means moving the coordinates the other way, so an offset of 0.25
  // passes -0.25.
  if (Texture* t = checkTexture(texture)) t->setPosition(-uOffset, -vOffset);
}
int TextureWidth(int texture) {
  Texture* t = checkTexture(texture);
  // The size is that of frame 0; a bad handle or a texture without frames gives 0.
  Canvas* c = t ? t->getFrame(0) : nullptr;
  return c ? c->getWidth() : 0;
}
int TextureHeight(int texture) {
  Texture* t = checkTexture(texture);
  Canvas* c = t ? t->getFrame(0) : nullptr;
  return c ? c->getHeight() : 0;
}
int TextureBuffer(int texture, int frame) {
  Texture* t = checkTexture(texture);
  // The handle leads to the frame's own canvas, not to a copy.
  return t ? toHandle(t->getFrame(frame)) : 0;
}
void ClearTextureFilters() {
  // This also removes the filter createWorld3D installs for every texture, so its flags no longer
  // apply to later loads.
  if (requireScene3D()) clearTextureFilters();
}
void TextureFilter(RuntimeString* matchText, int textureFlags) {
  StringArg text(matchText);
  if (requireScene3D()) addTextureFilter(text.str(), textureFlags);
}

// ---- Brushes ----------------------------------------------------------------------

int registerBrush(std::unique_ptr<Brush> b) { return toHandle(module3d.liveBrushes.add(std::move(b))); }

int CreateBrush(float red, float green, float blue) {
  // Without a 3D mode no brush is made, since the handle is 0 before anything is allocated.
  if (!requireScene3D()) return 0;
  auto b = std::make_unique<Brush>();
  b->setColor(colorArg(red, green, blue));
  return registerBrush(std::move(b));
}

// The texture is not registered: it lives as long as the brush refers to it.
int LoadBrush(RuntimeString* file, int textureFlags, float uScale, float vScale) {
  StringArg name(file);
  if (!requireScene3D()) return 0;
  Texture texture;
  texture.load(name.str(), textureFlags);
  // As with LoadTexture, a first frame is the test of a good load; failing it makes no brush.
  if (!texture.getFrame(0)) return 0;
  // Reciprocals as in ScaleTexture: scales 2 and 1 pass 0.5 and 1. The scale is set before the
  // brush receives the texture, so it is already in force there.
  if (uScale != 1 || vScale != 1) texture.setScale(1 / uScale, 1 / vScale);
  auto b = std::make_unique<Brush>();
  // White leaves the texture's own colours untinted.
  b->setColor(colorArg(255, 255, 255));
  // Layer 0, frame 0. The local texture ends with this function, and the brush goes on with its
  // own reference.
  b->setTexture(0, texture, 0);
  return registerBrush(std::move(b));
}

void FreeBrush(int brush) {
  // Destroys the registered brush only; the handle fails in checkBrush afterwards.
  if (Brush* b = checkBrush(brush)) module3d.liveBrushes.destroy(b);
}
void BrushColor(int brush, float red, float green, float blue) {
  if (Brush* b = checkBrush(brush)) b->setColor(colorArg(red, green, blue));
}
void BrushAlpha(int brush, float alpha) {
  if (Brush* b = checkBrush(brush)) b->setAlpha(alpha);
}
void BrushShininess(int brush, float shininess) {
  if (Brush* b = checkBrush(brush)) b->setShininess(shininess);
}
// A layer index outside the brush's eight is ignored.
void BrushTexture(int brush, int texture, int frame, int index) {
  Brush* b = checkBrush(brush);
  // Stops before the texture is checked, so a bad brush is the only thing reported.
  if (!b) return;
  Texture* t = checkTexture(texture);
  // The texture is checked even when the layer is out of range, so its message still comes; valid
  // layers are 0 to 7.
  if (t && index >= 0 && index < kBrushLayers) b->setTexture(index, *t, frame);
}
void BrushBlend(int brush, int blend) {
  if (Brush* b = checkBrush(brush)) b->setBlend(blend);
}
// (BrushFX names the effect bits.)
void BrushFx(int brush, int fx) {
  // The cast keeps the bit pattern, so -1 sets all 32 bits.
  if (Brush* b = checkBrush(brush)) b->setFX(uint32_t(fx));
}

} // namespace

// Uses the same signature strings as linkMeshCommands; defaults given here, such as white for
// CreateBrush, are the only place they are set.
void linkSceneCommands(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "LoaderMatrix$file_ext#xx#xy#xz#yx#yy#yz#zx#zy#zz", LoaderMatrix);
  TV_REGISTER(reg, "HWMultiTex%enable", HWMultiTex);
  TV_REGISTER(reg, "WBuffer%enable", WBuffer);
  TV_REGISTER(reg, "Dither%enable", Dither);
  TV_REGISTER(reg, "AntiAlias%enable", AntiAlias);
  TV_REGISTER(reg, "WireFrame%enable", WireFrame);
  TV_REGISTER(reg, "AmbientLight#red#green#blue", AmbientLight);
  TV_REGISTER(reg, "ClearCollisions", ClearCollisions);
  TV_REGISTER(reg, "Collisions%source_type%destination_type%method%response", Collisions);
  TV_REGISTER(reg, "UpdateWorld#elapsed_time=1", UpdateWorld);
  TV_REGISTER(reg, "CaptureWorld", CaptureWorld);
  TV_REGISTER(reg, "RenderWorld#tween=1", RenderWorld);
  TV_REGISTER(reg, "ClearWorld%entities=1%brushes=1%textures=1", ClearWorld);
  TV_REGISTER(reg, "%ActiveTextures", ActiveTextures);
  TV_REGISTER(reg, "%TrisRendered", TrisRendered);
  TV_REGISTER(reg, "#Stats3D%type", Stats3D);
  TV_REGISTER(reg, "%CreateTexture%width%height%flags=0%frames=1", CreateTexture);
  // Flags default to 1 here and in LoadBrush but to 0 in CreateTexture, while LoadAnimTexture has
  // no defaults at all.
  TV_REGISTER(reg, "%LoadTexture$file%flags=1", LoadTexture);
  TV_REGISTER(reg, "%LoadAnimTexture$file%flags%width%height%first%count", LoadAnimTexture);
  TV_REGISTER(reg, "FreeTexture%texture", FreeTexture);
  TV_REGISTER(reg, "TextureBlend%texture%blend", TextureBlend);
  TV_REGISTER(reg, "TextureCoords%texture%coords", TextureCoords);
  TV_REGISTER(reg, "ScaleTexture%texture#u_scale#v_scale", ScaleTexture);
  TV_REGISTER(reg, "RotateTexture%texture#angle", RotateTexture);
  TV_REGISTER(reg, "PositionTexture%texture#u_offset#v_offset", PositionTexture);
  TV_REGISTER(reg, "%TextureWidth%texture", TextureWidth);
  TV_REGISTER(reg, "%TextureHeight%texture", TextureHeight);
  TV_REGISTER(reg, "%TextureBuffer%texture%frame=0", TextureBuffer);
  TV_REGISTER(reg, "ClearTextureFilters", ClearTextureFilters);
  TV_REGISTER(reg, "TextureFilter$match_text%texture_flags=0", TextureFilter);
  TV_REGISTER(reg, "%CreateBrush#red=255#green=255#blue=255", CreateBrush);
  TV_REGISTER(reg, "%LoadBrush$file%texture_flags=1#u_scale=1#v_scale=1", LoadBrush);
  TV_REGISTER(reg, "FreeBrush%brush", FreeBrush);
  TV_REGISTER(reg, "BrushColor%brush#red#green#blue", BrushColor);
  TV_REGISTER(reg, "BrushAlpha%brush#alpha", BrushAlpha);
  TV_REGISTER(reg, "BrushShininess%brush#shininess", BrushShininess);
  TV_REGISTER(reg, "BrushTexture%brush%texture%frame=0%index=0", BrushTexture);
  TV_REGISTER(reg, "BrushBlend%brush%blend", BrushBlend);
  // Programs see the name in this string, BrushFX, which differs in case from the C++ function.
  TV_REGISTER(reg, "BrushFX%brush%fx", BrushFx);
}
