// Scene: the one object through which the 3D engine draws. It mirrors every
// render and texture-stage state in two caches so that only real changes reach
// the device, turns a BrushState into material, blending, effect and texture
// stage settings (drawing extra passes for layers the hardware cannot combine),
// keeps the frame settings that cameras change (viewport, projection, view and
// world matrices, fog, z mode, culling, ambient light), owns the device lights
// and counts the triangles drawn. Frames are drawn into a Canvas: after
// Scene::end its pixels are the rendered image and its change counter is raised.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine3d/scene/brush_state.h"
#include "engine3d/scene/device_light.h"
#include "engine3d/geom/geom_transform.h"
#include "engine3d/geom/geom_vector.h"
#include "media/gfx/graphics_device.h"
#include "platform/render/render_device.h"

class Canvas;
class DeviceMesh;
class GraphicsDevice;
namespace platform {
class Surface;
}

// One packed texture layer of the brush applied last.
struct SceneLayer {
  Canvas* canvas = nullptr; // null: slot empty
  int32_t blend = 0;
  int32_t coords = 0;
  platform::Matrix4 matrix; // fourth column stays 0
  bool hasMatrix = false;
};

// Packs a 0..1 colour as 0x00RRGGBB, truncating and without clamping.
uint32_t packColor(const Vector& color);
// A Transform as a row-vector matrix: rows i, j, k, position.
platform::Matrix4 transformMatrix(const Transform& t);

class Scene final : public DeviceScene {
public:
  static constexpr uint32_t kUnsetState = 0x55555555u;
  static constexpr int kRenderStates = int(platform::RenderState::count);
  static constexpr int kStageStates = 32;

  // Draws through device (not owned) into target, the canvas frames go to.
  Scene(GraphicsDevice* graphics, platform::RenderDevice* device, Canvas* target);
  // Switches off every light that is on, then frees every light.
  ~Scene() override;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // State caches: a value equal to the cached one does not reach the device.
  void setRenderState(platform::RenderState state, uint32_t value);
  void setTexState(int stage, platform::StageState state, uint32_t value);

  // Settings the 3D commands change.
  void setHWMultiTex(bool enable);
  void setWBuffer(bool enable);
  void setDither(bool enable);
  void setAntiAlias(bool enable);
  void setWireFrame(bool enable);
  void setAmbient(const Vector& color);
  // Used instead of the ambient colour while the brush has level lighting.
  void setAmbient2(const Vector& color);

  // Frame settings of cameras, mirrors and the world renderer.
  void setFlipCull(bool flip);
  void setViewport(int x, int y, int width, int height);
  // w and h: the size of the view plane at distance near.
  void setProjection(float near, float far, float width, float height);
  void setFogColor(const Vector& color);
  void setFogRange(float start, float end);
  // 1 linear fog, anything else off.
  void setFogMode(int mode);
  // 0 test and write, 1 no depth test, 2 test only.
  void setZMode(int mode);
  // Null: identity. Sent on every call.
  void setViewMatrix(const Transform* view);
  void setWorldMatrix(const Transform* world);

  void setBrush(const BrushState& state);

  // A frame: begin (null keeps the target), per camera viewport, clear,
  // projection and fog, per draw world matrix, brush and render, then end.
  void begin(Canvas* target);
  void clear(const Vector& color, float alpha, float z, bool clearColor, bool clearDepth);
  // Draws triangles [firstTriangle, +triangleCount) of mesh, whose indices count
  // from firstVertex. Ranges outside the mesh are not drawn.
  void render(DeviceMesh* mesh, int firstVertex, int vertexCount, int firstTriangle, int triangleCount);
  void end();

  // Lights: a new light is on. enableLight moves a light between the on-set
  // and the off-set; freeLight switches it off and deletes it.
  DeviceLight* createLight(int type);
  void enableLight(DeviceLight* light, bool on);
  void freeLight(DeviceLight* light);

  // Running total, never reset.
  int trianglesDrawn() const { return trianglesDrawn_; }

  // A canvas the graphics device is about to free: no stage, layer or target
  // refers to it any longer and its device texture is released.
  void forgetCanvas(Canvas* canvas) override;

  // Inspection.
  GraphicsDevice* getGraphicsDevice() const { return graphics_; }
  platform::RenderDevice* getDevice() const { return device_; }
  Canvas* getTarget() const { return target_; }
  uint32_t cachedRenderState(platform::RenderState state) const { return renderStates_[int(state)]; }
  uint32_t cachedTexState(int stage, platform::StageState state) const {
    return stageStates_[stage][int(state)];
  }
  const SceneLayer& cachedLayer(int i) const { return layers_[i]; }
  const platform::Material& material() const { return material_; }
  const platform::Matrix4& projectionMatrix() const { return projection_; }
  const platform::Matrix4& viewMatrix() const { return view_; }
  const platform::Matrix4& worldMatrix() const { return world_; }
  const platform::Viewport& viewport() const { return viewport_; }
  uint32_t ambientColor() const { return ambient_; }
  uint32_t ambientColor2() const { return ambient2_; }
  uint32_t fogColor() const { return fogColor_; }
  int fogMode() const { return fogMode_; }
  int zMode() const { return zMode_; }
  bool wBuffer() const { return wBuffer_; }
  bool wBufferCapable() const { return wBufferCapable_; }
  int maxTextures() const { return maxTextures_; }
  int usableStages() const { return usableStages_; }
  int usedLayers() const { return usedLayers_; }
  int loadedLights() const { return loadedLights_; }
  const std::set<DeviceLight*>& lightsOn() const { return lightsOn_; }
  const std::set<DeviceLight*>& lightsOff() const { return lightsOff_; }

private:
  void setTexLayer(int stage, const SceneLayer& layer, bool withBlend);
  uint32_t deviceTexture(Canvas* canvas);
  void applyZMode();
  void applyFogEnable();
  void applyCull();
  void applyAmbient();
  void applyLightEnables();
  void applyBlend(int blend);
  void applyMaterialSources(uint32_t fx);
  void disableStage(int stage);
  bool bindTarget(bool takeIn);
  void takeIn();
  void releaseTarget();
  void uploadTexture(Canvas* canvas, platform::Surface* surface, uint32_t name);

  GraphicsDevice* graphics_;
  platform::RenderDevice* device_;
  Canvas* target_;
  bool wBuffer_ = false;
  bool dither_ = false;
  bool antialias_ = false;
  bool wireframe_ = false;
  bool flipCull_ = false;
  uint32_t ambient_ = 0;
  uint32_t ambient2_ = 0;
  uint32_t fogColor_ = 0;
  int fogMode_ = 0;
  int zMode_ = 0;
  float fogStart_ = 0, fogEnd_ = 0;
  platform::Viewport viewport_;
  float projNear_ = 0, projFar_ = 0, projWidth_ = 0, projHeight_ = 0;
  platform::Matrix4 projection_, view_, world_;
  platform::Material material_;
  float lastShininess_ = 0;
  int32_t lastBlend_ = 0;
  uint32_t lastFx_ = 0;
  SceneLayer layers_[kBrushLayers];
  std::map<const DeviceLight*, std::unique_ptr<DeviceLight>> lights_; // every light, owned
  std::set<DeviceLight*> lightsOn_, lightsOff_;
  int loadedLights_ = 0;
  int usedLayers_ = 0;
  int trianglesDrawn_ = 0;
  uint32_t renderStates_[kRenderStates];
  uint32_t stageStates_[platform::kMaxStages][kStageStates];

  int maxTextures_ = 1;
  int usableStages_ = 1;
  bool wBufferCapable_ = false;

  platform::LightKind loadedKinds_[platform::kMaxLights] = {};

  // The frame target as the device sees it: the canvas's own 32-bit pixels, or
  // a staging copy for canvases in other layouts.
  bool inFrame_ = false;
  bool staged_ = false;
  bool takeInPending_ = false;
  platform::Surface* lockedSurface_ = nullptr;
  uint8_t* lockedPixels_ = nullptr;
  Canvas* frameCanvas_ = nullptr; // whose pixels the device's frame holds
  const uint8_t* frameMemory_ = nullptr;
  uint32_t* boundPixels_ = nullptr;
  int boundWidth_ = 0, boundHeight_ = 0;
  std::vector<uint32_t> staging_;
  // Canvases with a device texture made by this scene.
  std::set<Canvas*> uploaded_;
};

// The scene of a graphics device, one at a time, made on its back canvas with a
// z-buffer and a render device: null while one exists or when the device cannot
// be made. The device holds it; GraphicsDevice::freeScene frees it.
Scene* createScene(GraphicsDevice& device);
// The device's scene, or null.
Scene* sceneOf(const GraphicsDevice& device);
