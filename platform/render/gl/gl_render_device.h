// The fixed-function device on OpenGL 1.x through an offscreen context (EGL or
// OSMesa, see gl_context.h).
// Render states are applied to GL as they are set; texture stages, transforms
// and lights are settled at each draw, because GL ties some of them together
// differently: stage cascades end at the first disabled stage, lights live in
// world space (GL wants them in eye space), and GL's clip depth and pixel
// centres differ from the device's. The glmap functions are the mapping tables.
#pragma once

#include <memory>
#include <unordered_map>

#include "platform/render/gl/gl_context.h"
#include "platform/render/render_device.h"

namespace platform {

namespace glmap {
unsigned blendFactor(BlendFactor f);
unsigned compareFunc(CompareFunc f);
// The combine mode of a texture operation (disable gives 0).
unsigned combineMode(TextureOp op);
unsigned combineSource(TextureArg a);
// The colour-material mode for the material sources (0: vertex colours unused
// while lighting).
unsigned colorMaterialMode(bool colorVertex, MaterialSource diffuse, MaterialSource ambient,
                           MaterialSource specular, MaterialSource emissive);
struct Culling {
  bool enabled;
  unsigned face; // culled face, with clockwise faces the front ones
};
Culling culling(CullMode mode);
unsigned polygonMode(FillMode mode);
unsigned wrapMode(TextureAddress a);
unsigned minFilter(TexelFilter min, TexelFilter mip, int levels);
unsigned magFilter(TexelFilter mag);
struct TexelUpload {
  int internalFormat;
  unsigned format, type;
  int bytesPerTexel;
};
TexelUpload texelUpload(TexelFormat f);
// GL's texture matrix for a device texture matrix used with two output
// coordinates: inputs are (u, v, 0, 1) for coordinate sets and (x, y, z, 1) for
// camera-space normals, and the output's q is 1 (the device does not divide).
Matrix4 textureMatrix(const Matrix4& m, bool cameraSpaceInput);
// GL's projection for a device projection: clip depth 0..w becomes -w..w, and
// the image moves half a pixel right and down because GL samples pixel centres
// at half-integer positions where the device samples at integers.
Matrix4 projectionMatrix(const Matrix4& p, uint32_t viewportWidth, uint32_t viewportHeight);
// A light's position and direction as GL takes them (direction for GL_POSITION
// of a directional light points toward the light).
void lightPosition(const LightDesc& l, float out[4]);
// Spot cutoff (degrees) and exponent approximating a cone with full angles
// theta and phi.
void spotShape(float theta, float phi, float& cutoff, float& exponent);
} // namespace glmap

class GLRenderDevice : public RenderDevice {
public:
  // On the context TORVA_GL chooses, or on the given backend only; null when
  // no context can be made.
  static std::unique_ptr<GLRenderDevice> create(int depthBits);
  static std::unique_ptr<GLRenderDevice> create(int depthBits, GLBackend backend);
  ~GLRenderDevice() override;

  bool getCaps(DeviceCaps& caps) override;
  void setRenderState(RenderState state, uint32_t value) override;
  void setStageState(int stage, StageState state, uint32_t value) override;
  void setTexture(int stage, uint32_t texture) override;
  void setTransform(TransformKind kind, int stage, const Matrix4& m) override;
  void setViewport(const Viewport& v) override;
  void setMaterial(const Material& m) override;
  void setLight(int slot, const LightDesc& light) override;
  void lightEnable(int slot, bool on) override;
  bool setRenderTarget(uint32_t* pixels, int width, int height, int pitch, bool writeAlpha) override;
  void loadTarget() override;
  void beginScene() override;
  void endScene() override;
  void clear(uint32_t flags, uint32_t color, float z) override;
  void drawIndexed(const void* vertices, int firstVertex, int vertexCount, const uint16_t* indices,
                   int triangleCount) override;
  uint32_t createTexture() override;
  void deleteTexture(uint32_t texture) override;
  void setTextureLevels(uint32_t texture, int levels) override;
  void setTextureImage(uint32_t texture, int level, int width, int height, TexelFormat format,
                       const void* pixels, int pitch) override;

  int textureUnits() const { return units_; }
  GLBackend backend() const { return context_->backend(); }
  const std::string& renderer() const { return context_->renderer(); }

private:
  static std::unique_ptr<GLRenderDevice> adopt(std::unique_ptr<GLContext> context);
  explicit GLRenderDevice(std::unique_ptr<GLContext> context);
  // Widens the area this scene drew on to the viewport (what finish reads back).
  void coverViewport();
  void applyColorMaterial();
  void applyMaterial();
  void applyDepth();
  void applyAlphaTest();
  void applyBlend();
  void applyFog();
  void applyCull();
  void settleStages();
  void settleTransforms();
  void settleLights();
  uint32_t rs(RenderState s) const { return renderStates_[int(s)]; }
  uint32_t ss(int stage, StageState s) const { return stageStates_[stage][int(s)]; }

  struct TextureRecord {
    int levels = 1;
    unsigned wrapS = 0, wrapT = 0, minFilter = 0, magFilter = 0; // as last applied
  };

  std::unique_ptr<GLContext> context_;
  const GLFunctions& gl_;
  int units_ = 1;
  bool inScene_ = false;
  int drawnLeft_ = 0, drawnTop_ = 0, drawnRight_ = 0, drawnBottom_ = 0; // viewports of this scene
  int targetWidth_ = 1, targetHeight_ = 1;
  uint32_t* targetPixels_ = nullptr;
  int targetPitch_ = 4;
  bool writeAlpha_ = true;

  uint32_t renderStates_[int(RenderState::count)] = {};
  uint32_t stageStates_[kMaxStages][int(StageState::count)] = {};
  uint32_t textures_[kMaxStages] = {};
  Matrix4 world_ = Matrix4::identity(), view_ = Matrix4::identity(), projection_ = Matrix4::identity();
  Matrix4 textureMatrices_[kMaxStages];
  Viewport viewport_;
  Material material_;
  LightDesc lights_[kMaxLights];
  bool specularModel_ = false; // GL's light model set for specular light
  uint32_t activeUnits_ = 0; // units that sample a texture, one bit each
  uint32_t coordArrays_ = 0;  // units whose coordinate array is on
  const void* coordPointers_[kMaxStages] = {};
  const void* vertexPointer_ = nullptr; // where the position, normal and colour arrays point
  bool stagesDirty_ = true, modelviewDirty_ = true, projectionDirty_ = true, lightsDirty_ = true;
  std::unordered_map<uint32_t, TextureRecord> textureRecords_;
};

} // namespace platform
