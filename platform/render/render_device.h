// The fixed-function 3D device the Scene drives: render states and texture-stage
// states by number, transforms, viewport, material, eight lights, clearing and
// indexed triangle lists of 44-byte vertices, drawn into a 32-bit BGRA buffer.
// GLRenderDevice implements it on OpenGL through Mesa; the tests drive a
// recording fake through the same interface.
#pragma once

#include <cstdint>

#include "platform/video/pixel_layout.h"

namespace platform {

// Render states. Values are 32-bit; the enumerations below give their meanings.
enum class RenderState : uint32_t {
  normalizeNormals,
  lighting,
  colorVertex,
  diffuseMaterialSource,
  ambientMaterialSource,
  specularMaterialSource,
  emissiveMaterialSource,
  specularEnable,
  ambient, // 0x00RRGGBB
  shadeMode,
  fillMode,
  cullMode,
  ditherEnable,
  antialias,
  zEnable,
  zWriteEnable,
  alphaTestEnable,
  alphaFunc,
  alphaRef, // 0..255
  alphaBlendEnable,
  srcBlend,
  destBlend,
  fogEnable,
  fogColor, // 0x00RRGGBB
  fogStart, // float bits
  fogEnd,   // float bits
  fogVertexMode,
  fogTableMode,
  count
};

// Texture-stage states, per stage.
enum class StageState : uint32_t {
  colorOp,
  colorArg1,
  colorArg2,
  alphaOp,
  alphaArg1,
  alphaArg2,
  addressU,
  addressV,
  minFilter,
  magFilter,
  mipFilter,
  texCoordIndex,  // coordinate set, OR kTexCoordCameraSpaceNormal
  transformFlags, // TexTransform
  count
};

inline constexpr int kMaxStages = 8;
inline constexpr int kMaxLights = 8;
inline constexpr uint32_t kTexCoordCameraSpaceNormal = 0x10000;

enum class MaterialSource : uint32_t { material, color1 };
enum class CompareFunc : uint32_t { never, less, equal, lessEqual, greater, notEqual, greaterEqual, always };
enum class BlendFactor : uint32_t {
  zero,
  one,
  srcColor,
  invSrcColor,
  srcAlpha,
  invSrcAlpha,
  destAlpha,
  invDestAlpha,
  destColor,
  invDestColor
};
enum class FogMode : uint32_t { none, linear };
enum class AntialiasMode : uint32_t { none, sortIndependent };
enum class FillMode : uint32_t { point, wireframe, solid };
enum class ShadeMode : uint32_t { flat, gouraud };
// The winding that is culled, as seen on the screen.
enum class CullMode : uint32_t { none, clockwise, counterClockwise };
enum class DepthMode : uint32_t { off, zBuffer, wBuffer };
enum class TextureOp : uint32_t { disable, selectArg1, selectArg2, modulate, add, blendTextureAlpha };
enum class TextureArg : uint32_t { diffuse, current, texture };
enum class TextureAddress : uint32_t { wrap, clamp };
enum class TexelFilter : uint32_t { none, point, linear };
enum class TexTransform : uint32_t { disable, count2 };

template <class E> constexpr uint32_t stateValue(E e) { return static_cast<uint32_t>(e); }

// A 4 x 4 matrix, row-major, for row vectors: p' = p * m.
struct Matrix4 {
  float m[4][4] = {};
  static Matrix4 identity() {
    Matrix4 r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
  }
  friend bool operator==(const Matrix4&, const Matrix4&) = default;
};
Matrix4 operator*(const Matrix4& a, const Matrix4& b);

enum class TransformKind { world, view, projection, texture0 }; // texture0 + stage

struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0, maxZ = 1;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

struct ColorValue {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

struct Material {
  ColorValue diffuse, ambient, specular, emissive;
  float power = 0;
  friend bool operator==(const Material&, const Material&) = default;
};

struct Float3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Float3&, const Float3&) = default;
};

enum class LightKind : uint32_t { point, spot, directional };

// A light in world space. Attenuation at distance d is 1 / (a0 + a1 d + a2 d^2);
// theta and phi are the full inner and outer cone angles in radians.
struct LightDesc {
  LightKind type = LightKind::directional;
  ColorValue diffuse, specular, ambient;
  Float3 position, direction;
  float range = 0, falloff = 0;
  float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
  float theta = 0, phi = 0;
};

struct DeviceCaps {
  int maxSimultaneousTextures = 1;
  bool wBuffer = false;
  bool fogTable = false;
  bool wFog = false;
};

enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2 };

// Texel layouts a texture level can be given in (memory order, little-endian).
enum class TexelFormat { bgra8, bgrx8, rgb565, argb1555, xrgb1555, argb4444 };
// The texel format of a surface layout; false for layouts that must be
// converted (to bgra8) first.
bool texelFormatFor(const PixelLayout& layout, TexelFormat& format);
// Whether frames can be drawn straight into pixels of this layout.
inline bool isTargetLayout(const PixelLayout& l) {
  return l.bitCount == 32 && l.redMask == 0xFF0000 && l.greenMask == 0xFF00 && l.blueMask == 0xFF;
}

class RenderDevice {
public:
  virtual ~RenderDevice() = default;

  virtual bool getCaps(DeviceCaps& caps) = 0;

  virtual void setRenderState(RenderState state, uint32_t value) = 0;
  virtual void setStageState(int stage, StageState state, uint32_t value) = 0;
  // Texture 0 leaves the stage without a texture.
  virtual void setTexture(int stage, uint32_t texture) = 0;
  virtual void setTransform(TransformKind kind, int stage, const Matrix4& m) = 0;
  virtual void setViewport(const Viewport& v) = 0;
  virtual void setMaterial(const Material& m) = 0;
  virtual void setLight(int slot, const LightDesc& light) = 0;
  virtual void lightEnable(int slot, bool on) = 0;

  // The 32-bit BGRA pixels frames are drawn into, pitch in bytes, rows top down;
  // without writeAlpha the fourth byte of each pixel is left as it is. The
  // memory must stay valid while it is the target.
  virtual bool setRenderTarget(uint32_t* pixels, int width, int height, int pitch, bool writeAlpha) = 0;
  // The target's memory was changed by other means: takes its pixels in, so
  // that what the frame does not cover keeps them.
  virtual void loadTarget() = 0;
  virtual void beginScene() = 0;
  // Drawing finished and in the target's memory.
  virtual void endScene() = 0;
  // Clears the viewport; color is 0xAARRGGBB.
  virtual void clear(uint32_t flags, uint32_t color, float z) = 0;
  // Triangles of 44-byte vertices (position, normal, BGRA colour, two coordinate
  // sets); indices count from firstVertex and stay below vertexCount.
  virtual void drawIndexed(const void* vertices, int firstVertex, int vertexCount, const uint16_t* indices,
                           int triangleCount) = 0;

  // Textures: names are never 0. Levels are given largest first.
  virtual uint32_t createTexture() = 0;
  virtual void deleteTexture(uint32_t texture) = 0;
  virtual void setTextureLevels(uint32_t texture, int levels) = 0;
  virtual void setTextureImage(uint32_t texture, int level, int width, int height, TexelFormat format,
                               const void* pixels, int pitch) = 0;
};

} // namespace platform
