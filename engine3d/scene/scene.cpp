// The Scene: state caches, construction defaults, derived states, brushes and
// texture stages, drawing with extra passes, frames on a canvas, lights.
#include "engine3d/scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/gfx/canvas.h"
#include "engine3d/scene/device_mesh.h"
#include "media/gfx/graphics_device.h"
#include "runtime/lang/float_truncation.h"

using platform::BlendFactor;
using platform::CompareFunc;
using platform::CullMode;
using platform::DepthMode;
using platform::Matrix4;
using platform::RenderState;
using platform::StageState;
using platform::TextureArg;
using platform::TextureOp;
using platform::stateValue;

namespace {

// Maps a camera-space normal (x, y, z) to u = 0.5x + 0.5, v = 0.5 - 0.5y.
Matrix4 sphereMapMatrix() {
  Matrix4 m;
  m.m[0][0] = 0.5f;
  // The negative scale turns "up" into the top of the texture: normal (0, 1, 0) gives v = 0.5 -
  // 0.5 = 0, while (0, 0, -1) lands in the centre at (0.5, 0.5).
  m.m[1][1] = -0.5f;
  m.m[2][2] = 0.5f;
  m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.5f;
  return m;
}

const Matrix4 kIdentity = Matrix4::identity();
const Matrix4 kSphereMap = sphereMapMatrix();

// The pixels of a w x h area as ARGB, rows of w one after another.
void readARGB(const PixelFormat& format, const uint8_t* pixels, int pitch, int w, int h, uint32_t* out) {
  // The source advances by pitch bytes per row, which may exceed the row's pixels; the output is
  // packed, so pixel (x, y) goes to y * w + x and out must hold w * h values.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[size_t(y) * w + x] = format.readPixel(pixels + size_t(y) * pitch + size_t(x) * format.bytesPerPixel);
}

// Copies the bits unchanged: render states carry floats as 32-bit words, and setBrush compares
// colours by these bits.
uint32_t floatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

} // namespace

// The top byte stays 0 for components in 0..1, which callers must keep to because nothing is
// clamped here. For example (0.5, 0.5, 0.5) gives 127 per channel, or 0x7F7F7F.
uint32_t packColor(const Vector& c) {
  return uint32_t(truncateToInt(c.x * 255.0f)) << 16 | uint32_t(truncateToInt(c.y * 255.0f)) << 8 |
         uint32_t(truncateToInt(c.z * 255.0f));
}

// Row-vector layout: the three axes fill rows 0 to 2 and the position fills row 3, so a
// translation sits in m[3][0] to m[3][2].
Matrix4 transformMatrix(const Transform& t) {
  Matrix4 r;
  const Vector* rows[4] = {&t.matrix.i, &t.matrix.j, &t.matrix.k, &t.position};
  for (int i = 0; i < 4; ++i) {
    r.m[i][0] = rows[i]->x;
    r.m[i][1] = rows[i]->y;
    r.m[i][2] = rows[i]->z;
  }
  r.m[3][3] = 1;
  return r;
}

// ---------------------------------------------------------------------------
// Construction and destruction

Scene::Scene(GraphicsDevice* graphics, platform::RenderDevice* device, Canvas* target)
    : graphics_(graphics), device_(device), target_(target) {
  // Marks the cached values as unknown, so the first settings made below reach the device instead
  // of being dropped as repeats.
  std::fill(std::begin(renderStates_), std::end(renderStates_), kUnsetState);
  for (auto& stage : stageStates_) std::fill(std::begin(stage), std::end(stage), kUnsetState);
  // The device learns the target's size now; its pixels are taken in by the first frame.
  bindTarget(false);
  // The surface stays locked only while a frame or a binding needs its memory.
  releaseTarget();

  setRenderState(RenderState::normalizeNormals, 1);
  setRenderState(RenderState::colorVertex, 0);
  setRenderState(RenderState::diffuseMaterialSource, stateValue(platform::MaterialSource::color1));
  setRenderState(RenderState::ambientMaterialSource, stateValue(platform::MaterialSource::color1));
  setRenderState(RenderState::emissiveMaterialSource, stateValue(platform::MaterialSource::material));
  setRenderState(RenderState::specularMaterialSource, stateValue(platform::MaterialSource::material));
  setRenderState(RenderState::alphaTestEnable, 0);
  setRenderState(RenderState::alphaFunc, stateValue(CompareFunc::greater));
  setRenderState(RenderState::alphaRef, 128);
  setRenderState(RenderState::srcBlend, stateValue(BlendFactor::srcAlpha));
  setRenderState(RenderState::destBlend, stateValue(BlendFactor::invSrcAlpha));

  wBufferCapable_ = false;
  maxTextures_ = 1;
  platform::DeviceCaps caps;
  // If the capabilities cannot be read, the scene keeps one texture stage and no w-buffer, and the
  // fog modes are left as the device has them.
  if (device_->getCaps(caps)) {
    maxTextures_ = std::clamp(caps.maxSimultaneousTextures, 1, platform::kMaxStages);
    // The w-buffer is used only with a 16-bit depth buffer, and so needs a graphics device to ask
    // for the depth.
    wBufferCapable_ = caps.wBuffer && graphics_ && graphics_->zBufferDepth() == 16;
    const uint32_t none = stateValue(platform::FogMode::none), linear = stateValue(platform::FogMode::linear);
    // Linear fog is computed in one place, per pixel from the table or per vertex, and the other
    // mode is switched off so that fog is not applied twice.
    if (caps.fogTable && caps.wFog) {
      setRenderState(RenderState::fogVertexMode, none);
      setRenderState(RenderState::fogTableMode, linear);
    } else {
      setRenderState(RenderState::fogTableMode, none);
      setRenderState(RenderState::fogVertexMode, linear);
    }
  }

  usableStages_ = maxTextures_;
  for (int s = 0; s < maxTextures_; ++s) {
    // The operations chosen in setTexLayer and render rely on this order: argument 1 is the
    // stage's own texture, argument 2 the result of the stages before it.
    setTexState(s, StageState::colorArg1, stateValue(TextureArg::texture));
    setTexState(s, StageState::colorArg2, stateValue(TextureArg::current));
    setTexState(s, StageState::alphaArg1, stateValue(TextureArg::texture));
    setTexState(s, StageState::alphaArg2, stateValue(TextureArg::current));
    setTexState(s, StageState::minFilter, stateValue(platform::TexelFilter::linear));
    setTexState(s, StageState::magFilter, stateValue(platform::TexelFilter::linear));
    setTexState(s, StageState::mipFilter, stateValue(platform::TexelFilter::linear));
  }
  setHWMultiTex(true);
  device_->lightEnable(0, true);
  device_->lightEnable(0, false);

  material_ = {};
  // The apply functions below read lastFx_, so it must hold no effect bits before the first of
  // them runs.
  lastShininess_ = 0, lastBlend_ = 0, lastFx_ = 0;
  for (SceneLayer& l : layers_) l = {};

  wBuffer_ = wBufferCapable_;
  // The setters return early when the value is unchanged, so each flag first gets the opposite of
  // the wanted value; otherwise the state would not be sent.
  dither_ = false;
  setDither(true);
  antialias_ = true;
  setAntiAlias(false);
  wireframe_ = true;
  setWireFrame(false);
  flipCull_ = false;
  applyCull();

  setAmbient({0.5f, 0.5f, 0.5f});
  setAmbient2({0, 0, 0});
  // packColor leaves the top byte 0 for components in 0..1, so this value differs from a packed
  // colour and the black fog colour below is sent.
  fogColor_ = 0xFFFFFFFFu;
  setFogColor({0, 0, 0});
  fogStart_ = fogEnd_ = 0;
  setFogRange(1, 1000);
  fogMode_ = 0;
  applyFogEnable();
  zMode_ = 0;
  applyZMode();

  // Zeros differ from the arguments of the call below, which would otherwise return before sending
  // a matrix.
  projNear_ = projFar_ = projWidth_ = projHeight_ = 0;
  projection_ = {};
  projection_.m[2][3] = 1;
  setProjection(1, 1000, 1, 1);

  viewport_ = {};
  viewport_.maxZ = 1;
  // Without a target the size is 0 by 0, which equals the cleared viewport, so nothing is sent
  // until a real size is set.
  setViewport(0, 0, target_ ? target_->getWidth() : 0, target_ ? target_->getHeight() : 0);

  view_ = world_ = kIdentity;
  setViewMatrix(nullptr);
  setWorldMatrix(nullptr);

  // These values make the default brush count as a change: -1 is no blend code, all bits set
  // against fx 0 marks each effect as changed, and shininess 1 against 0 makes the material go out
  // too.
  lastBlend_ = -1;
  lastFx_ = 0xFFFFFFFFu;
  lastShininess_ = 1;
  setBrush(BrushState{});
}

Scene::~Scene() {
  // Walks a copy of the set, because enableLight erases from lightsOn_ and would invalidate the
  // iterator.
  for (DeviceLight* l : std::set<DeviceLight*>(lightsOn_)) enableLight(l, false);
  lightsOff_.clear();
  lights_.clear();
  releaseTarget();
  // The set holds plain pointers, so a canvas that was uploaded must leave through forgetCanvas
  // before it is freed. The name and counter are reset because they live in the canvas, which
  // outlasts this scene.
  for (Canvas* c : uploaded_) {
    device_->deleteTexture(c->deviceTexture);
    c->deviceTexture = 0;
    c->modifiedAtUpload = -1;
  }
}

// ---------------------------------------------------------------------------
// State caches

void Scene::setRenderState(RenderState state, uint32_t value) {
  uint32_t& cached = renderStates_[int(state)];
  // The cache is right only while changes to a state go through this function; a state set
  // directly on the device would make a later call here be wrongly skipped.
  if (cached == value) return;
  device_->setRenderState(state, value);
  cached = value;
}

void Scene::setTexState(int stage, StageState state, uint32_t value) {
  uint32_t& cached = stageStates_[stage][int(state)];
  if (cached == value) return;
  device_->setStageState(stage, state, value);
  cached = value;
}

// ---------------------------------------------------------------------------
// Settings

void Scene::disableStage(int stage) {
  // A disabled colour operation ends the texture cascade, so the stages after this one have no
  // effect either. The texture is unbound without a cache check, since bindings are not cached.
  setTexState(stage, StageState::colorOp, stateValue(TextureOp::disable));
  setTexState(stage, StageState::alphaOp, stateValue(TextureOp::disable));
  device_->setTexture(stage, 0);
}

// Empties the eight layers as well as the stages, so the next setBrush finds each layer it uses
// changed and programs it again. With enable false one stage remains, and a brush of three layers
// is drawn in three passes by render.
void Scene::setHWMultiTex(bool enable) {
  for (int s = 0; s < kBrushLayers; ++s) {
    disableStage(s);
    layers_[s] = {};
  }
  usableStages_ = enable ? maxTextures_ : 1;
  usedLayers_ = 0;
}

void Scene::setWBuffer(bool enable) {
  // On a device without a usable w-buffer the request is ignored and wBuffer_ stays false, so
  // applyZMode keeps choosing the z-buffer.
  if (enable == wBuffer_ || !wBufferCapable_) return;
  wBuffer_ = enable;
  applyZMode();
}

void Scene::setDither(bool enable) {
  if (enable == dither_) return;
  dither_ = enable;
  setRenderState(RenderState::ditherEnable, enable);
}

void Scene::setAntiAlias(bool enable) {
  if (enable == antialias_) return;
  antialias_ = enable;
  setRenderState(RenderState::antialias,
                 stateValue(enable ? platform::AntialiasMode::sortIndependent : platform::AntialiasMode::none));
}

void Scene::setWireFrame(bool enable) {
  if (enable == wireframe_) return;
  wireframe_ = enable;
  setRenderState(RenderState::fillMode,
                 stateValue(enable ? platform::FillMode::wireframe : platform::FillMode::solid));
}

void Scene::setFlipCull(bool flip) {
  if (flip == flipCull_) return;
  flipCull_ = flip;
  applyCull();
}

// Both ambient colours are stored whatever the current brush; applyAmbient picks the one its
// effect bits call for, and the other waits for a brush that needs it.
void Scene::setAmbient(const Vector& color) {
  ambient_ = packColor(color);
  applyAmbient();
}

void Scene::setAmbient2(const Vector& color) {
  ambient2_ = packColor(color);
  applyAmbient();
}

void Scene::setViewport(int x, int y, int width, int height) {
  // Starts from the current viewport so that its depth range is carried over.
  platform::Viewport v = viewport_;
  v.x = uint32_t(x), v.y = uint32_t(y), v.width = uint32_t(width), v.height = uint32_t(height);
  if (v == viewport_) return;
  viewport_ = v;
  device_->setViewport(viewport_);
}

void Scene::setProjection(float near, float far, float width, float height) {
  if (near == projNear_ && far == projFar_ && width == projWidth_ && height == projHeight_) return;
  projNear_ = near, projFar_ = far, projWidth_ = width, projHeight_ = height;
  // Maps depth near to 0 and far to 1 after the divide by w, which is z itself. With near 1 and
  // far 1000, q is about 1.001: z = 1 gives q - q = 0, and z = 1000 gives (1001.001 - 1.001) /
  // 1000 = 1. The two distances must differ.
  const float q = far / (far - near);
  projection_ = {};
  // Width and height measure the view window on the near plane: x = width / 2 at z = near becomes
  // near, and dividing by w = near gives 1, the right edge. Neither may be 0.
  projection_.m[0][0] = 2 * near / width;
  projection_.m[1][1] = 2 * near / height;
  projection_.m[2][2] = q;
  projection_.m[2][3] = 1;
  projection_.m[3][2] = -q * near;
  device_->setTransform(platform::TransformKind::projection, 0, projection_);
}

void Scene::setFogColor(const Vector& color) {
  const uint32_t packed = packColor(color);
  if (packed == fogColor_) return;
  fogColor_ = packed;
  setRenderState(RenderState::fogColor, packed);
}

void Scene::setFogRange(float start, float end) {
  if (start == fogStart_ && end == fogEnd_) return;
  fogStart_ = start, fogEnd_ = end;
  // The device takes these states as raw words, so the float's bits are passed; a plain conversion
  // to integer would change the distance.
  setRenderState(RenderState::fogStart, floatBits(start));
  setRenderState(RenderState::fogEnd, floatBits(end));
}

void Scene::setFogMode(int mode) {
  if (mode == fogMode_) return;
  fogMode_ = mode;
  applyFogEnable();
}

void Scene::setZMode(int mode) {
  if (mode == zMode_) return;
  zMode_ = mode;
  applyZMode();
}

// Null stands for the identity. Unlike the projection, this matrix is sent on each call without a
// comparison.
void Scene::setViewMatrix(const Transform* view) {
  view_ = view ? transformMatrix(*view) : kIdentity;
  device_->setTransform(platform::TransformKind::view, 0, view_);
}

void Scene::setWorldMatrix(const Transform* world) {
  world_ = world ? transformMatrix(*world) : kIdentity;
  device_->setTransform(platform::TransformKind::world, 0, world_);
}

// ---------------------------------------------------------------------------
// Derived states

void Scene::applyZMode() {
  const uint32_t depth = stateValue(wBuffer_ ? DepthMode::wBuffer : DepthMode::zBuffer);
  // Mode 0 tests and writes depth, mode 1 does neither, and mode 2 tests without writing, so what
  // is drawn can be hidden but hides nothing drawn later. Another mode leaves both states as they
  // were.
  switch (zMode_) {
  case 0:
    setRenderState(RenderState::zEnable, depth);
    setRenderState(RenderState::zWriteEnable, 1);
    break;
  case 1:
    setRenderState(RenderState::zEnable, stateValue(DepthMode::off));
    setRenderState(RenderState::zWriteEnable, 0);
    break;
  case 2:
    setRenderState(RenderState::zEnable, depth);
    setRenderState(RenderState::zWriteEnable, 0);
    break;
  default: break;
  }
}

// Fog needs mode 1 and a brush without kFxNoFog, so this has to run again when either changes:
// from setFogMode and from setBrush.
void Scene::applyFogEnable() { setRenderState(RenderState::fogEnable, fogMode_ == 1 && !(lastFx_ & kFxNoFog)); }

void Scene::applyCull() {
  // Switching culling off takes priority over the flip, which then has no visible effect until a
  // brush without that bit is set.
  CullMode mode = (lastFx_ & kFxNoCulling) ? CullMode::none
                  : flipCull_             ? CullMode::clockwise
                                          : CullMode::counterClockwise;
  setRenderState(RenderState::cullMode, stateValue(mode));
}

void Scene::applyAmbient() {
  // Full bright wins over level lighting. It uses white ambient because applyLightEnables turns
  // the lights off for the same bit, leaving ambient as the light that remains.
  uint32_t a = (lastFx_ & kFxFullBright) ? 0xFFFFFFu : (lastFx_ & kFxLevelLighting) ? ambient2_ : ambient_;
  setRenderState(RenderState::ambient, a);
}

void Scene::applyLightEnables() {
  // Covers just the slots filled by begin, which has switched off the rest. Under level lighting
  // point and spot lights stay on and directional ones go off.
  for (int i = 0; i < loadedLights_; ++i) {
    bool on = true;
    if (lastFx_ & kFxFullBright) on = false;
    else if (lastFx_ & kFxLevelLighting) on = loadedKinds_[i] != platform::LightKind::directional;
    device_->lightEnable(i, on);
  }
}

void Scene::applyBlend(int blend) {
  // The factors matter only while blending is on, so kBlendNone leaves them alone. Multiply gives
  // source * destination + 0: 0.5 drawn over 0.8 leaves 0.4.
  auto factors = [this](BlendFactor src, BlendFactor dst) {
    setRenderState(RenderState::alphaBlendEnable, 1);
    setRenderState(RenderState::srcBlend, stateValue(src));
    setRenderState(RenderState::destBlend, stateValue(dst));
  };
  switch (blend) {
  case kBlendNone: setRenderState(RenderState::alphaBlendEnable, 0); break;
  case kBlendAlpha: factors(BlendFactor::srcAlpha, BlendFactor::invSrcAlpha); break;
  case kBlendMultiply: factors(BlendFactor::destColor, BlendFactor::zero); break;
  case kBlendAdd: factors(BlendFactor::srcAlpha, BlendFactor::one); break;
  default: break;
  }
}

void Scene::applyMaterialSources(uint32_t fx) {
  using platform::MaterialSource;
  // The vertex colour feeds either the emissive term or the diffuse and ambient terms, not both;
  // the other side reads the material.
  const bool emissive = fx & kFxEmissiveVertexColors;
  const uint32_t vertex = stateValue(MaterialSource::color1), material = stateValue(MaterialSource::material);
  setRenderState(RenderState::diffuseMaterialSource, emissive ? material : vertex);
  setRenderState(RenderState::ambientMaterialSource, emissive ? material : vertex);
  setRenderState(RenderState::emissiveMaterialSource, emissive ? vertex : material);
}

// ---------------------------------------------------------------------------
// Brushes and texture stages

void Scene::setBrush(const BrushState& state) {
  bool materialChanged = false;

  // Only diffuse is compared, because ambient takes the same red, green and blue here and so
  // cannot differ on its own.
  if (floatBits(state.red) != floatBits(material_.diffuse.r) ||
      floatBits(state.green) != floatBits(material_.diffuse.g) ||
      floatBits(state.blue) != floatBits(material_.diffuse.b)) {
    material_.diffuse.r = material_.ambient.r = state.red;
    material_.diffuse.g = material_.ambient.g = state.green;
    material_.diffuse.b = material_.ambient.b = state.blue;
    materialChanged = true;
  }
  if (state.alpha != material_.diffuse.a) {
    material_.diffuse.a = state.alpha;
    // The alpha-test threshold follows the brush's alpha so that fading does not cut away more of
    // the texture: alpha 1 gives 128 and alpha 0.5 gives 64.
    if (state.fx & kFxAlphaTest) setRenderState(RenderState::alphaRef, uint32_t(truncateToInt(state.alpha * 128)));
    materialChanged = true;
  }
  if (state.shininess != lastShininess_) {
    const float s = state.shininess;
    lastShininess_ = s;
    // The highlight's strength stops at 1, while its power keeps growing with shininess: 0.5 gives
    // strength 0.5 and power 64, and 2 gives strength 1 and power 256.
    material_.specular.r = material_.specular.g = material_.specular.b = std::clamp(s, 0.0f, 1.0f);
    material_.power = s * 128;
    setRenderState(RenderState::specularEnable, s > 0);
    materialChanged = true;
  }
  if (state.blend != lastBlend_) {
    lastBlend_ = state.blend;
    applyBlend(state.blend);
  }
  if (state.fx != lastFx_) {
    const uint32_t changed = lastFx_ ^ state.fx;
    // Must be stored before the calls below, since the apply functions read lastFx_ and not the
    // brush.
    lastFx_ = state.fx;
    if (changed & (kFxFullBright | kFxLevelLighting)) {
      applyLightEnables();
      applyAmbient();
    }
    if (changed & kFxFlatShaded)
      setRenderState(RenderState::shadeMode,
                     stateValue((state.fx & kFxFlatShaded) ? platform::ShadeMode::flat : platform::ShadeMode::gouraud));
    if (changed & kFxNoFog) applyFogEnable();
    if (changed & kFxNoCulling) applyCull();
    if (changed & kFxEmissiveVertexColors) applyMaterialSources(state.fx);
    // Both bits need the device to read vertex colours, so the state depends on either one and is
    // worked out again when either changes.
    if (changed & (kFxVertexColors | kFxEmissiveVertexColors))
      setRenderState(RenderState::colorVertex, (state.fx & (kFxVertexColors | kFxEmissiveVertexColors)) != 0);
    if (changed & kFxAlphaTest) {
      // The alpha may be the same as the last brush's, in which case the branch further up did not
      // run, so turning the test on has to set its threshold here.
      if (state.fx & kFxAlphaTest) setRenderState(RenderState::alphaRef, uint32_t(truncateToInt(state.alpha * 128)));
      setRenderState(RenderState::alphaTestEnable, (state.fx & kFxAlphaTest) != 0);
    }
  }
  // Sent once, after colour, alpha and shininess are in, however many of them changed.
  if (materialChanged) device_->setMaterial(material_);

  // Empty layers and layers with blend 0 are skipped and the rest close up: a brush with layers 0
  // and 3 filled uses stages 0 and 1.
  usedLayers_ = 0;
  for (const TexLayer& l : state.layers) {
    if (!l.canvas || l.blend == 0) continue;
    // Done even for a layer that is unchanged, because setTexLayer is then not called and new
    // pixels in the canvas would not reach the device.
    l.canvas->texSurface();
    deviceTexture(l.canvas); // uploads a canvas drawn on since its last upload
    SceneLayer& c = layers_[usedLayers_];
    bool changed = false;
    if (c.canvas != l.canvas) c.canvas = l.canvas, changed = true;
    if (c.blend != l.blend) c.blend = l.blend, changed = true;
    if (c.coords != l.coords) c.coords = l.coords, changed = true;
    // The matrix is copied, and the layer counts as changed each time, because the values behind
    // the pointer may differ while the pointer is the same. Row r starts at value 3r, so the
    // translation row is values 9 to 11.
    if (l.matrix) {
      c.matrix = {};
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) c.matrix.m[r][k] = l.matrix[r * 3 + k];
      c.hasMatrix = true;
      changed = true;
    } else if (c.hasMatrix) {
      c.hasMatrix = false;
      changed = true;
    }
    // Layers beyond the usable stages are just recorded here; render draws them in extra passes.
    if (changed && usedLayers_ < usableStages_) setTexLayer(usedLayers_, c, true);
    ++usedLayers_;
  }
  // Disabling the first unused stage is enough to end the cascade. Later stages keep their setup
  // and their entries in layers_, so a following brush that matches them need not program them
  // again.
  if (usedLayers_ < usableStages_ && layers_[usedLayers_].canvas) {
    layers_[usedLayers_].canvas = nullptr;
    disableStage(usedLayers_);
  }
}

void Scene::setTexLayer(int stage, const SceneLayer& layer, bool withBlend) {
  using platform::TextureAddress;
  using platform::TexTransform;
  // A name of 0, from a missing canvas or a texture that could not be made, leaves the stage
  // without a texture.
  device_->setTexture(stage, layer.canvas ? deviceTexture(layer.canvas) : 0);
  const int flags = layer.canvas ? layer.canvas->getFlags() : 0;
  setTexState(stage, StageState::addressU,
              stateValue(flags & kCanvasClampU ? TextureAddress::clamp : TextureAddress::wrap));
  setTexState(stage, StageState::addressV,
              stateValue(flags & kCanvasClampV ? TextureAddress::clamp : TextureAddress::wrap));
  // The lowest bit picks one of the two coordinate sets of a vertex.
  const uint32_t coords = uint32_t(layer.coords & 1);
  // A sphere-mapped canvas takes its coordinates from the camera-space normal, and this matrix
  // replaces the layer's own, which is ignored.
  if (flags & kCanvasSphereMap) {
    setTexState(stage, StageState::texCoordIndex, coords | platform::kTexCoordCameraSpaceNormal);
    setTexState(stage, StageState::transformFlags, stateValue(TexTransform::count2));
    device_->setTransform(platform::TransformKind::texture0, stage, kSphereMap);
  } else {
    setTexState(stage, StageState::texCoordIndex, coords);
    if (layer.hasMatrix) {
      setTexState(stage, StageState::transformFlags, stateValue(TexTransform::count2));
      device_->setTransform(platform::TransformKind::texture0, stage, layer.matrix);
    } else {
      setTexState(stage, StageState::transformFlags, stateValue(TexTransform::disable));
    }
  }
  // The extra passes of render stop here: they have set the stage to show the texture alone and
  // blend in the frame buffer instead.
  if (!withBlend) return;
  auto ops = [&](TextureOp color, TextureOp alpha) {
    setTexState(stage, StageState::colorOp, stateValue(color));
    setTexState(stage, StageState::alphaOp, stateValue(alpha));
  };
  switch (layer.blend) {
  case kBlendAlpha: ops(TextureOp::blendTextureAlpha, TextureOp::selectArg2); break;
  case kBlendMultiply:
    // A multiply layer with an alpha texture also scales the alpha handed on, so its transparent
    // parts reach the alpha test and the frame-buffer blend. The other cases pass on the alpha of
    // the stages before.
    ops(TextureOp::modulate, (flags & kCanvasAlphaTexture) ? TextureOp::modulate : TextureOp::selectArg2);
    break;
  case kBlendAdd: ops(TextureOp::add, TextureOp::selectArg2); break;
  default: break;
  }
}

// ---------------------------------------------------------------------------
// Device textures: a canvas is uploaded when its change counter differs from
// the one at its last upload.

uint32_t Scene::deviceTexture(Canvas* canvas) {
  platform::Surface* surface = canvas->texSurface();
  uint32_t name = canvas->deviceTexture;
  const int modified = canvas->getModified();
  // The usual path: the texture exists and the canvas has not changed since its upload.
  if (name && canvas->modifiedAtUpload == modified) return name;
  if (!name) {
    name = device_->createTexture();
    // With no name nothing is recorded in the canvas or in uploaded_, so the next use tries to
    // create the texture again.
    if (!name) return 0;
    canvas->deviceTexture = name;
    uploaded_.insert(canvas);
  }
  uploadTexture(canvas, surface, name);
  return name;
}

void Scene::uploadTexture(Canvas* canvas, platform::Surface* surface, uint32_t name) {
  int levels = 0;
  for (platform::Surface* l = surface; l; l = l->nextMipLevel()) ++levels;
  // Without the mipmap flag only the top level is sent, even when the surface has a chain below
  // it.
  if (!(canvas->getFlags() & kCanvasMipmapped)) levels = 1;
  std::vector<uint32_t> converted;
  const PixelFormat format(surface->layout());
  platform::TexelFormat texel;
  // A layout the device can read is passed straight from the locked memory; others are converted
  // to 32-bit ARGB first.
  const bool direct = platform::texelFormatFor(surface->layout(), texel);
  platform::Surface* level = surface;
  for (int i = 0; i < levels && level; ++i, level = level->nextMipLevel()) {
    const uint8_t* pixels = level->lock();
    if (!pixels) {
      // A lost surface keeps its old texture; the next use tries again.
      if (i == 0) return;
      // Cuts the chain to the levels already sent: if level 2 cannot be locked, levels 0 and 1 are
      // in place and the count becomes 2.
      levels = i;
      break;
    }
    if (direct) {
      device_->setTextureImage(name, i, level->width(), level->height(), texel, pixels, level->pitch());
    } else {
      const int w = level->width(), h = level->height();
      converted.resize(size_t(w) * size_t(h));
      readARGB(format, pixels, level->pitch(), w, h, converted.data());
      device_->setTextureImage(name, i, w, h, platform::TexelFormat::bgra8, converted.data(), w * 4);
    }
    level->unlock();
  }
  device_->setTextureLevels(name, levels);
  canvas->modifiedAtUpload = canvas->getModified();
}

void Scene::forgetCanvas(Canvas* canvas) {
  if (!canvas) return;
  // Goes through all eight layers, because those beyond the usable stages also hold a canvas
  // pointer that would be left dangling.
  for (int s = 0; s < kBrushLayers; ++s)
    if (layers_[s].canvas == canvas) {
      layers_[s].canvas = nullptr;
      if (s < usableStages_) disableStage(s); // the cascade ends where the layer went
    }
  // True only for a canvas this scene has given a texture, so no other name is deleted.
  if (uploaded_.erase(canvas)) {
    device_->deleteTexture(canvas->deviceTexture);
    canvas->deviceTexture = 0;
    canvas->modifiedAtUpload = -1;
  }
  if (canvas == target_) {
    const bool frame = inFrame_;
    // The frame is finished while the canvas still exists, as end writes into its surface and
    // calls its methods.
    if (frame) end();
    takeInPending_ = false;
    releaseTarget();
    target_ = graphics_ ? graphics_->getBackCanvas() : nullptr;
    // When the canvas being forgotten is the back canvas itself, there is nothing to fall back to
    // and the scene is left without a target.
    if (target_ == canvas) target_ = nullptr;
    frameCanvas_ = nullptr;
    // Makes bindTarget set the render target again, even if the new surface's memory should lie at
    // the old address with the same size.
    boundPixels_ = nullptr;
    if (target_) {
      bindTarget(false);
      releaseTarget();
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing

void Scene::render(DeviceMesh* mesh, int firstVertex, int vertexCount, int firstTriangle, int triangleCount) {
  if (!mesh) return;
  // Closes a lock left open by the mesh's writer, counting the change; on an unlocked mesh it does
  // nothing.
  mesh->unlock();
  // A range outside the mesh, or an index past its vertices, would make the
  // rasteriser read outside the mesh's memory: such a draw is skipped.
  takeIn();
  auto draw = [&] {
    if (firstVertex < 0 || vertexCount <= 0 || firstTriangle < 0 || triangleCount <= 0) return;
    // Added in 64 bits so that a large start and count cannot overflow and pass the check.
    if (int64_t(firstVertex) + vertexCount > mesh->getMaxVertices()) return;
    if (int64_t(firstTriangle) + triangleCount > mesh->getMaxTriangles()) return;
    const uint16_t* indices = mesh->indices() + size_t(firstTriangle) * 3;
    const uint16_t top = *std::max_element(indices, indices + size_t(triangleCount) * 3);
    // Indices count from firstVertex: with firstVertex 100 and a highest index of 49 the draw
    // reads vertex 149, so the mesh must hold at least 150.
    if (int64_t(firstVertex) + top >= mesh->getMaxVertices()) return;
    // The vertex count is widened to cover the indices used: a count of 4 with a highest index of
    // 9 is passed as 10.
    device_->drawIndexed(mesh->vertices(), firstVertex, std::max<int>(vertexCount, top + 1), indices, triangleCount);
  };
  draw();
  trianglesDrawn_ += triangleCount;
  // All layers fitted into the stages, so one pass was enough. Otherwise each remaining layer
  // needs the same triangles drawn again over the result.
  if (usedLayers_ <= usableStages_) return;

  // In the extra passes stage 0 outputs its texture alone and stage 1 is shut off, so the layer
  // meets the earlier passes through the frame-buffer blend.
  setTexState(0, StageState::colorOp, stateValue(TextureOp::selectArg1));
  setTexState(0, StageState::alphaOp, stateValue(TextureOp::selectArg1));
  if (usableStages_ > 1) {
    setTexState(1, StageState::colorOp, stateValue(TextureOp::disable));
    setTexState(1, StageState::alphaOp, stateValue(TextureOp::disable));
  }
  // The first pass has already applied the lighting.
  setRenderState(RenderState::lighting, 0);
  setRenderState(RenderState::alphaBlendEnable, 1);
  // With two usable stages and four layers, layers 2 and 3 are drawn here, one pass each.
  for (int i = usableStages_; i < usedLayers_; ++i) {
    const SceneLayer& layer = layers_[i];
    auto factors = [this](BlendFactor src, BlendFactor dst) {
      setRenderState(RenderState::srcBlend, stateValue(src));
      setRenderState(RenderState::destBlend, stateValue(dst));
    };
    switch (layer.blend) {
    case kBlendAlpha: factors(BlendFactor::srcAlpha, BlendFactor::invSrcAlpha); break;
    case kBlendMultiply: factors(BlendFactor::destColor, BlendFactor::zero); break;
    case kBlendAdd: factors(BlendFactor::one, BlendFactor::one); break;
    default: break;
    }
    setTexLayer(0, layer, false);
    draw();
    trianglesDrawn_ += triangleCount;
  }
  // The settings changed for the extra passes must be put back, because setBrush skips whatever
  // matches lastBlend_ and layers_ and would leave them wrong for the next mesh. Blend, lighting
  // and the first two stages are what the passes touched.
  applyBlend(lastBlend_);
  setRenderState(RenderState::lighting, 1);
  if (usableStages_ > 1) setTexLayer(1, layers_[1], true);
  setTexLayer(0, layers_[0], true);
}

// ---------------------------------------------------------------------------
// Frames

bool Scene::bindTarget(bool takeIn) {
  // Drops an earlier lock first. On success the surface stays locked until releaseTarget, because
  // the device draws into the memory found here.
  releaseTarget();
  if (!target_) return false;
  platform::Surface* surface = target_->getSurface();
  uint8_t* pixels = surface->lock();
  if (!pixels) {
    surface->unlock();
    return false;
  }
  lockedSurface_ = surface;
  lockedPixels_ = pixels;
  const int w = surface->width(), h = surface->height();
  const platform::PixelLayout& layout = surface->layout();
  // Other layouts are drawn through a 32-bit copy, converted in and out.
  staged_ = !platform::isTargetLayout(layout) || surface->pitch() % 4;
  uint32_t* memory = reinterpret_cast<uint32_t*>(pixels);
  int pitch = surface->pitch();
  if (staged_) {
    staging_.resize(size_t(w) * size_t(h));
    memory = staging_.data();
    pitch = w * 4;
  }
  // The device is told about the target only when its memory or size changed, so repeated frames
  // on one canvas skip this.
  if (memory != boundPixels_ || w != boundWidth_ || h != boundHeight_) {
    if (!device_->setRenderTarget(memory, w, h, pitch, layout.alphaMask == 0xFF000000u || staged_)) {
      releaseTarget();
      // Forgets the failed binding, so the next attempt does not take it for one already made.
      boundPixels_ = nullptr;
      return false;
    }
    if (w != boundWidth_ || h != boundHeight_) frameCanvas_ = nullptr; // the device's frame was remade
    boundPixels_ = memory, boundWidth_ = w, boundHeight_ = h;
    // The device maps the viewport onto the target's height.
    device_->setViewport(viewport_);
  }
  // The device's frame holds the target's pixels unless another canvas was drawn
  // since, the target was drawn on, or a flip exchanged its memory.
  const bool stale = frameCanvas_ != target_ || frameMemory_ != pixels ||
                     target_->getModified() != target_->modifiedAtReadback;
  // Taken in before the first drawing, unless a clear of the whole target comes first.
  takeInPending_ = stale && takeIn;
  return true;
}

void Scene::takeIn() {
  if (!takeInPending_) return;
  // Cleared first, so the pixels are taken in at most once for each binding.
  takeInPending_ = false;
  platform::Surface* surface = lockedSurface_;
  // With a staged target the device is bound to the 32-bit copy, which must be filled from the
  // surface before loadTarget reads it.
  if (staged_)
    readARGB(PixelFormat(surface->layout()), lockedPixels_, surface->pitch(), surface->width(), surface->height(),
             staging_.data());
  device_->loadTarget();
}

void Scene::releaseTarget() {
  // Calling this without a lock does nothing, so callers need not track whether one is held.
  if (!lockedSurface_) return;
  lockedSurface_->unlock();
  lockedSurface_ = nullptr;
}

void Scene::begin(Canvas* target) {
  // A frame left open is closed first, so its pixels are handed back before the target changes.
  if (inFrame_) end();
  // Null, or the canvas already in use, keeps the current target and its depth buffer.
  if (target && target != target_) {
    target_ = target;
    target_->attachZBuffer(graphics_ ? graphics_->zBufferDepth() : 16);
  }
  // A target that cannot be had (a lost surface) gets no drawing this frame:
  // the device would write into whatever it was bound to before.
  if (bindTarget(true)) device_->beginScene();
  inFrame_ = true;

  // Empties the stages, so the first setBrush of the frame programs each stage it uses again. A
  // brush must therefore be set after begin and before render.
  for (int s = 0; s < usableStages_; ++s) {
    layers_[s].canvas = nullptr;
    disableStage(s);
  }
  loadedLights_ = 0;
  auto it = lightsOn_.begin();
  // The lights that are on fill the slots in the set's order, and any beyond kMaxLights are left
  // out of this frame. Lights switched on or off later wait for the next begin.
  for (int slot = 0; slot < platform::kMaxLights; ++slot) {
    if (it != lightsOn_.end()) {
      device_->setLight(slot, (*it)->desc());
      // The kind is copied, so applyLightEnables does not have to read a light that may be freed
      // during the frame.
      loadedKinds_[slot] = (*it)->desc().type;
      ++loadedLights_;
      ++it;
    } else {
      device_->lightEnable(slot, false);
    }
  }
  // Enables the filled slots according to the effect bits of the last brush, which carry over
  // between frames.
  applyLightEnables();
}

void Scene::clear(const Vector& color, float alpha, float z, bool clearColor, bool clearDepth) {
  if (!clearColor && !clearDepth) return;
  // The old pixels can be skipped only when colour is cleared and the viewport covers the whole
  // target; after a smaller clear, those outside it would be lost.
  if (takeInPending_ && clearColor && viewport_.x == 0 && viewport_.y == 0 &&
      viewport_.width >= uint32_t(boundWidth_) && viewport_.height >= uint32_t(boundHeight_))
    takeInPending_ = false; // every pixel is about to be replaced
  takeIn();
  const uint32_t flags = (clearColor ? uint32_t(platform::kClearTarget) : 0u) |
                         (clearDepth ? uint32_t(platform::kClearZBuffer) : 0u);
  // The clear colour is ARGB: alpha 1 gives 255 in the top byte, above the packed red, green and
  // blue.
  device_->clear(flags, uint32_t(truncateToInt(alpha * 255)) << 24 | packColor(color), z);
}

void Scene::end() {
  takeIn(); // a frame that drew nothing still hands its whole frame back
  device_->endScene();
  if (!inFrame_) return;
  inFrame_ = false;
  if (!target_) return;
  // Only the area of the viewport set at this moment is copied back and reported as damaged.
  const platform::Rect r{int(viewport_.x), int(viewport_.y), int(viewport_.x + viewport_.width),
                         int(viewport_.y + viewport_.height)};
  if (staged_ && lockedSurface_) {
    platform::Surface* surface = lockedSurface_;
    const PixelFormat format(surface->layout());
    // The viewport may reach past the surface, so the copy is clipped to it on all four sides.
    const int x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
    const int x1 = std::min(r.right, surface->width()), y1 = std::min(r.bottom, surface->height());
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        format.writePixel(lockedPixels_ + size_t(y) * surface->pitch() + size_t(x) * format.bytesPerPixel,
                          staging_[size_t(y) * surface->width() + x]);
  }
  // bindTarget compares these with the next target to tell whether the device's frame still holds
  // its pixels.
  if (lockedSurface_) frameCanvas_ = target_, frameMemory_ = lockedPixels_;
  releaseTarget();
  target_->damage(r);
  // Read after damage, so that a change counted there is not taken by the next bindTarget for
  // drawing done by someone else.
  target_->modifiedAtReadback = target_->getModified();
}

// ---------------------------------------------------------------------------
// Lights

DeviceLight* Scene::createLight(int type) {
  auto owned = std::make_unique<DeviceLight>(this, type);
  DeviceLight* light = owned.get();
  // lights_ owns the light, while the on and off sets hold plain pointers to it. A new light
  // starts switched on.
  lights_.emplace(light, std::move(owned));
  lightsOn_.insert(light);
  return light;
}

void Scene::enableLight(DeviceLight* light, bool on) {
  std::set<DeviceLight*>& from = on ? lightsOff_ : lightsOn_;
  std::set<DeviceLight*>& to = on ? lightsOn_ : lightsOff_;
  // The light moves only if the other set held it, so repeating a call, or passing a light of
  // another scene, changes nothing.
  if (from.erase(light)) to.insert(light);
}

void Scene::freeLight(DeviceLight* light) {
  // Moving the light to the off set first means one erase covers both cases. It succeeds only for
  // a light of this scene, and the entry in lights_, which frees it, goes last.
  enableLight(light, false);
  if (lightsOff_.erase(light)) lights_.erase(light);
}

// ---- The scene of a graphics device ----------------------------------------------------

Scene* createScene(GraphicsDevice& device) {
  platform::RenderDevice* renderDevice = device.openSceneDevice();
  if (!renderDevice) return nullptr;
  auto scene = std::make_unique<Scene>(&device, renderDevice, device.getBackCanvas());
  Scene* made = scene.get();
  // The graphics device takes ownership; the caller gets a plain pointer that must not be deleted.
  device.adoptScene(std::move(scene));
  return made;
}

Scene* sceneOf(const GraphicsDevice& device) { return static_cast<Scene*>(device.getScene()); }
