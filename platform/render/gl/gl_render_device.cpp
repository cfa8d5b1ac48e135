// The fixed-function device on OpenGL: the mapping tables, immediate render
// states, and the stages, transforms and lights settled before each draw.
#include "platform/render/gl/gl_render_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

// ---------------------------------------------------------------------------
// Mapping tables

namespace glmap {

// Callers cast raw state words to the enum, so a value outside it can arrive; it falls out of the
// switch and counts as one.
unsigned blendFactor(BlendFactor f) {
  switch (f) {
  case BlendFactor::zero: return GL_ZERO;
  case BlendFactor::one: return GL_ONE;
  case BlendFactor::srcColor: return GL_SRC_COLOR;
  case BlendFactor::invSrcColor: return GL_ONE_MINUS_SRC_COLOR;
  case BlendFactor::srcAlpha: return GL_SRC_ALPHA;
  case BlendFactor::invSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  case BlendFactor::destAlpha: return GL_DST_ALPHA;
  case BlendFactor::invDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
  case BlendFactor::destColor: return GL_DST_COLOR;
  case BlendFactor::invDestColor: return GL_ONE_MINUS_DST_COLOR;
  }
  return GL_ONE;
}

// A word that names no comparison passes everything, as the default alpha function does.
unsigned compareFunc(CompareFunc f) {
  switch (f) {
  case CompareFunc::never: return GL_NEVER;
  case CompareFunc::less: return GL_LESS;
  case CompareFunc::equal: return GL_EQUAL;
  case CompareFunc::lessEqual: return GL_LEQUAL;
  case CompareFunc::greater: return GL_GREATER;
  case CompareFunc::notEqual: return GL_NOTEQUAL;
  case CompareFunc::greaterEqual: return GL_GEQUAL;
  case CompareFunc::always: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

// Both select operations become GL_REPLACE, which reads source 0 alone; settleStages puts the
// chosen argument there. The 0 for disable is no GL mode: settleStages turns a disabled alpha
// operation into selectArg2 before asking.
unsigned combineMode(TextureOp op) {
  switch (op) {
  case TextureOp::disable: return 0;
  case TextureOp::selectArg1:
  case TextureOp::selectArg2: return GL_REPLACE;
  case TextureOp::modulate: return GL_MODULATE;
  case TextureOp::add: return GL_ADD;
  case TextureOp::blendTextureAlpha: return GL_INTERPOLATE;
  }
  return 0;
}

// On unit 0 GL_PREVIOUS means the primary colour, so a first stage that names the current colour
// gets the vertex colour without a special case.
unsigned combineSource(TextureArg a) {
  switch (a) {
  case TextureArg::diffuse: return GL_PRIMARY_COLOR;
  case TextureArg::current: return GL_PREVIOUS;
  case TextureArg::texture: return GL_TEXTURE;
  }
  return GL_PREVIOUS;
}

unsigned colorMaterialMode(bool colorVertex, MaterialSource diffuse, MaterialSource ambient,
                           MaterialSource specular, MaterialSource emissive) {
  // GL tracks the vertex colour in one material part (or diffuse and ambient together).
  if (!colorVertex) return 0;
  const MaterialSource c = MaterialSource::color1;
  // Diffuse with ambient is the one pair that can be tracked together, so it is tested before the
  // single parts. Otherwise the first match wins: with diffuse and emissive both from the vertex,
  // diffuse follows it and emissive stays with the material.
  if (diffuse == c && ambient == c) return GL_AMBIENT_AND_DIFFUSE;
  if (diffuse == c) return GL_DIFFUSE;
  if (ambient == c) return GL_AMBIENT;
  if (emissive == c) return GL_EMISSION;
  if (specular == c) return GL_SPECULAR;
  return 0;
}

// The constructor makes clockwise triangles the front, so culling counter-clockwise ones means
// culling GL's back faces.
Culling culling(CullMode mode) {
  switch (mode) {
  case CullMode::none: return {false, GL_BACK};
  case CullMode::counterClockwise: return {true, GL_BACK};
  case CullMode::clockwise: return {true, GL_FRONT};
  }
  return {false, GL_BACK};
}

unsigned polygonMode(FillMode mode) {
  switch (mode) {
  case FillMode::point: return GL_POINT;
  case FillMode::wireframe: return GL_LINE;
  case FillMode::solid: return GL_FILL;
  }
  return GL_FILL;
}

unsigned wrapMode(TextureAddress a) { return a == TextureAddress::clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT; }

// A texture with one level gets a plain filter even when mipmapping is asked for, so the choice
// depends on the level count and must be made again when that changes.
unsigned minFilter(TexelFilter min, TexelFilter mip, int levels) {
  const bool linear = min == TexelFilter::linear;
  if (levels <= 1 || mip == TexelFilter::none) return linear ? GL_LINEAR : GL_NEAREST;
  if (mip == TexelFilter::linear) return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
}

unsigned magFilter(TexelFilter mag) { return mag == TexelFilter::linear ? GL_LINEAR : GL_NEAREST; }

// The formats with an unused alpha field upload the same bytes as their alpha twins but are stored
// without alpha, so they sample as opaque. The REV types with GL_BGRA match alpha in the top bits,
// and the byte size turns a pitch into texels.
TexelUpload texelUpload(TexelFormat f) {
  switch (f) {
  case TexelFormat::bgra8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
  case TexelFormat::bgrx8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
  case TexelFormat::rgb565: return {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2};
  case TexelFormat::argb1555: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2};
  case TexelFormat::xrgb1555: return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2};
  case TexelFormat::argb4444: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2};
  }
  return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
}

// GL extends a coordinate pair to (u, v, 0, 1), so the device's third row has to move to the
// fourth to take effect: a 0.25 in m[2][0] lands in g.m[3][0] and shifts u by a quarter. Generated
// camera-space normals have a real third component and keep their rows.
Matrix4 textureMatrix(const Matrix4& m, bool cameraSpaceInput) {
  Matrix4 g;
  for (int c = 0; c < 3; ++c) {
    g.m[0][c] = m.m[0][c];
    g.m[1][c] = m.m[1][c];
    if (cameraSpaceInput) {
      g.m[2][c] = m.m[2][c];
      g.m[3][c] = m.m[3][c];
    } else {
      // Two coordinates reach the device as (u, v, 1): its third row translates.
      g.m[3][c] = m.m[2][c] + m.m[3][c];
    }
  }
  g.m[3][3] = 1;
  return g;
}

Matrix4 projectionMatrix(const Matrix4& p, uint32_t viewportWidth, uint32_t viewportHeight) {
  Matrix4 fix = Matrix4::identity();
  // Depth runs from 0 to w on the device and from -w to w in GL, so z becomes 2z - w: 0 goes to
  // -w, and w stays w.
  fix.m[2][2] = 2;
  fix.m[3][2] = -1;
  // Device pixel centres lie on whole coordinates, GL's on halves. Clip space spans 2 across the
  // viewport, so 1/640 at a width of 640 is half a pixel: right in x, and down in y. A zero size
  // is skipped to avoid the division.
  if (viewportWidth) fix.m[3][0] = 1.0f / float(viewportWidth);
  if (viewportHeight) fix.m[3][1] = -1.0f / float(viewportHeight);
  return p * fix;
}

// The device gives the way the light travels, while GL wants the direction towards the light,
// marked by a fourth component of 0. Positioned lights carry 1 there.
void lightPosition(const LightDesc& l, float out[4]) {
  if (l.type == LightKind::directional) {
    out[0] = -l.direction.x, out[1] = -l.direction.y, out[2] = -l.direction.z, out[3] = 0;
  } else {
    out[0] = l.position.x, out[1] = l.position.y, out[2] = l.position.z, out[3] = 1;
  }
}

// Both angles are full cone angles, GL's cutoff is half of one. With theta 0.8 and phi 1.2 the
// halves are 0.4 and 0.6, the cutoff is about 34.4 degrees, and an exponent of about 5.3 makes
// cos(0.5) to that power one half.
void spotShape(float theta, float phi, float& cutoff, float& exponent) {
  constexpr float kDegrees = 57.2957795f;
  // GL takes cutoffs from 0 to 90 degrees besides the special 180, so the outer half-angle stops
  // at a right angle; the inner one cannot pass the outer.
  float outer = std::clamp(phi * 0.5f, 0.0f, 1.5707963f);
  float inner = std::clamp(theta * 0.5f, 0.0f, outer);
  cutoff = std::min(outer * kDegrees, 90.0f);
  // Half intensity midway through the penumbra, as a linear falloff gives.
  float mid = std::cos((inner + outer) * 0.5f);
  // With no penumbra the exponent is 0 and the cone is evenly lit. The test on mid keeps both
  // logarithms finite and the divisor away from zero; 128 is GL's upper limit.
  exponent = (outer - inner > 1e-4f && mid > 0 && mid < 1) ? std::clamp(std::log(0.5f) / std::log(mid), 0.0f, 128.0f)
                                                         : 0.0f;
}

} // namespace glmap

// ---------------------------------------------------------------------------
// Life

namespace {

// Position and normal take 12 bytes each, the colour 4 and two coordinate pairs 8 each: 12 + 12 +
// 4 + 16 = 44. The offsets in drawIndexed follow this layout.
constexpr int kVertexBytes = 44;

void setColor4(const GLFunctions& gl, GLenum face, GLenum pname, const ColorValue& c) {
  const float v[4] = {c.r, c.g, c.b, c.a};
  gl.glMaterialfv(face, pname, v);
}

// The word holds alpha in its top byte, then red, green and blue: 0x80FF0000 gives red 1 and alpha
// 128/255, about 0.5.
void unpackColor(uint32_t packed, float out[4]) {
  out[0] = float((packed >> 16) & 0xFF) / 255.0f;
  out[1] = float((packed >> 8) & 0xFF) / 255.0f;
  out[2] = float(packed & 0xFF) / 255.0f;
  out[3] = float(packed >> 24) / 255.0f;
}

// Fog distances arrive as the bits of a float in an integer state: 0x3F800000 is 1.0. Copying the
// bytes avoids reading one type through a pointer to another.
float floatBits(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

void enableIf(const GLFunctions& gl, GLenum cap, bool on) { on ? gl.glEnable(cap) : gl.glDisable(cap); }

} // namespace

std::unique_ptr<GLRenderDevice> GLRenderDevice::create(int depthBits) { return adopt(GLContext::create(depthBits)); }

std::unique_ptr<GLRenderDevice> GLRenderDevice::create(int depthBits, GLBackend backend) {
  return adopt(GLContext::create(depthBits, backend));
}

// Both create functions end here, so a context that could not be made becomes a null device before
// the constructor uses it.
std::unique_ptr<GLRenderDevice> GLRenderDevice::adopt(std::unique_ptr<GLContext> context) {
  if (!context) return nullptr;
  return std::unique_ptr<GLRenderDevice>(new GLRenderDevice(std::move(context)));
}

// The entry points come from context_, so it must be initialised before gl_. The context is still
// current from its own creation, which the GL calls below depend on.
GLRenderDevice::GLRenderDevice(std::unique_ptr<GLContext> context)
    : context_(std::move(context)), gl_(context_->gl()) {
  GLint units = 1;
  gl_.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  // The count is also the bound for the per-unit loops and for activeUnits_. It stays within the
  // stage arrays even if the driver offers more units.
  units_ = std::clamp(int(units), 1, kMaxStages);

  // What the device does by default and GL does not.
  // (The local viewer and the separate specular colour follow specularEnable.)
  gl_.glFrontFace(GL_CW);
  // Flat shading takes a triangle's colour from its first vertex, where GL would by default use
  // the last.
  gl_.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  gl_.glDepthFunc(GL_LEQUAL);
  gl_.glFogi(GL_FOG_MODE, GL_LINEAR);
  gl_.glEnableClientState(GL_VERTEX_ARRAY);
  gl_.glEnableClientState(GL_NORMAL_ARRAY);
  gl_.glEnableClientState(GL_COLOR_ARRAY);
  for (int s = 0; s < units_; ++s) {
    gl_.glActiveTexture(GL_TEXTURE0 + s);
    // Combine mode and the normal-map generators are set once for each unit; settleStages later
    // changes the combiner inputs and switches generation on or off.
    gl_.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    gl_.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
    gl_.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
    gl_.glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
  }
  gl_.glActiveTexture(GL_TEXTURE0);

  // The device's defaults for the states nobody has set yet.
  auto init = [this](RenderState s, uint32_t v) { setRenderState(s, v); };
  // Going through setRenderState writes the stored value and GL's state together, so the two agree
  // from the start.
  init(RenderState::lighting, 1);
  init(RenderState::shadeMode, stateValue(ShadeMode::gouraud));
  init(RenderState::fillMode, stateValue(FillMode::solid));
  init(RenderState::cullMode, stateValue(CullMode::counterClockwise));
  init(RenderState::zEnable, stateValue(DepthMode::zBuffer));
  init(RenderState::zWriteEnable, 1);
  init(RenderState::alphaFunc, stateValue(CompareFunc::always));
  init(RenderState::srcBlend, stateValue(BlendFactor::one));
  init(RenderState::destBlend, stateValue(BlendFactor::zero));
  init(RenderState::colorVertex, 1);
  init(RenderState::diffuseMaterialSource, stateValue(MaterialSource::color1));
  init(RenderState::ditherEnable, 0);
  for (int s = 0; s < kMaxStages; ++s) {
    // Stage entries need no GL call here: settleStages translates them before a draw. Stage 0
    // multiplies the texture with the vertex colour, and the later stages begin disabled.
    stageStates_[s][int(StageState::colorOp)] = stateValue(s ? TextureOp::disable : TextureOp::modulate);
    stageStates_[s][int(StageState::alphaOp)] = stateValue(s ? TextureOp::disable : TextureOp::selectArg1);
    stageStates_[s][int(StageState::colorArg1)] = stateValue(TextureArg::texture);
    stageStates_[s][int(StageState::colorArg2)] = stateValue(TextureArg::current);
    stageStates_[s][int(StageState::alphaArg1)] = stateValue(TextureArg::texture);
    stageStates_[s][int(StageState::alphaArg2)] = stateValue(TextureArg::current);
    stageStates_[s][int(StageState::minFilter)] = stateValue(TexelFilter::point);
    stageStates_[s][int(StageState::magFilter)] = stateValue(TexelFilter::point);
    stageStates_[s][int(StageState::mipFilter)] = stateValue(TexelFilter::none);
    stageStates_[s][int(StageState::texCoordIndex)] = uint32_t(s);
    textureMatrices_[s] = Matrix4::identity();
  }
  for (LightDesc& l : lights_) l.diffuse = {1, 1, 1, 0}, l.direction = {0, 0, 1};
}

// Texture names belong to the context, so it is made current before they are deleted; another
// context may have been current on this thread.
GLRenderDevice::~GLRenderDevice() {
  context_->makeCurrent();
  for (auto& [name, record] : textureRecords_) {
    GLuint n = name;
    gl_.glDeleteTextures(1, &n);
  }
}

bool GLRenderDevice::getCaps(DeviceCaps& caps) {
  // Reports the units that settleStages really walks, not the number of stages that can be stored.
  caps.maxSimultaneousTextures = units_;
  caps.wBuffer = false;
  caps.fogTable = true;
  caps.wFog = true;
  return true;
}

// ---------------------------------------------------------------------------
// Render states

void GLRenderDevice::setRenderState(RenderState state, uint32_t value) {
  const int i = int(state);
  if (i < 0 || i >= int(RenderState::count)) return;
  // Stored before the switch, because the apply functions read their values back through rs().
  // Related states share one such function, since GL sets them together or one changes the meaning
  // of another.
  renderStates_[i] = value;
  switch (state) {
  case RenderState::normalizeNormals: enableIf(gl_, GL_NORMALIZE, value != 0); break;
  case RenderState::lighting: enableIf(gl_, GL_LIGHTING, value != 0); break;
  case RenderState::colorVertex:
  case RenderState::diffuseMaterialSource:
  case RenderState::ambientMaterialSource:
  case RenderState::specularMaterialSource:
  case RenderState::emissiveMaterialSource: applyColorMaterial(); break;
  case RenderState::specularEnable: applyMaterial(); break;
  case RenderState::ambient: {
    float c[4];
    // Alpha is forced to 255, so the global ambient light is opaque whatever the top byte of the
    // state holds.
    unpackColor(value | 0xFF000000u, c);
    gl_.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
    break;
  }
  case RenderState::shadeMode: gl_.glShadeModel(value == stateValue(ShadeMode::flat) ? GL_FLAT : GL_SMOOTH); break;
  case RenderState::fillMode: gl_.glPolygonMode(GL_FRONT_AND_BACK, glmap::polygonMode(FillMode(value))); break;
  case RenderState::cullMode: applyCull(); break;
  case RenderState::ditherEnable: enableIf(gl_, GL_DITHER, value != 0); break;
  case RenderState::antialias: break; // no multisample buffer: edges stay aliased
  case RenderState::zEnable:
  case RenderState::zWriteEnable: applyDepth(); break;
  case RenderState::alphaTestEnable:
  case RenderState::alphaFunc:
  case RenderState::alphaRef: applyAlphaTest(); break;
  case RenderState::alphaBlendEnable:
  case RenderState::srcBlend:
  case RenderState::destBlend: applyBlend(); break;
  case RenderState::fogEnable:
  case RenderState::fogVertexMode:
  case RenderState::fogTableMode: applyFog(); break;
  case RenderState::fogColor: {
    float c[4];
    unpackColor(value, c);
    gl_.glFogfv(GL_FOG_COLOR, c);
    break;
  }
  case RenderState::fogStart: gl_.glFogf(GL_FOG_START, floatBits(value)); break;
  case RenderState::fogEnd: gl_.glFogf(GL_FOG_END, floatBits(value)); break;
  case RenderState::count: break;
  }
}

void GLRenderDevice::applyColorMaterial() {
  unsigned mode = glmap::colorMaterialMode(
      rs(RenderState::colorVertex) != 0, MaterialSource(rs(RenderState::diffuseMaterialSource)),
      MaterialSource(rs(RenderState::ambientMaterialSource)), MaterialSource(rs(RenderState::specularMaterialSource)),
      MaterialSource(rs(RenderState::emissiveMaterialSource)));
  // Leaving colour tracking keeps the tracked colour in GL: the material is set again.
  gl_.glDisable(GL_COLOR_MATERIAL);
  applyMaterial();
  if (mode) {
    // The tracked part is named before tracking is enabled, because enabling copies the current
    // colour at once into whichever part is selected.
    gl_.glColorMaterial(GL_FRONT_AND_BACK, mode);
    gl_.glEnable(GL_COLOR_MATERIAL);
  }
}

// May run while colour tracking is on: the tracked part then keeps following the vertex colour and
// the other parts take the material's values. This is why applyColorMaterial calls it with
// tracking off.
void GLRenderDevice::applyMaterial() {
  const GLenum f = GL_FRONT_AND_BACK;
  setColor4(gl_, f, GL_DIFFUSE, material_.diffuse);
  setColor4(gl_, f, GL_AMBIENT, material_.ambient);
  setColor4(gl_, f, GL_EMISSION, material_.emissive);
  const bool specular = rs(RenderState::specularEnable) != 0;
  setColor4(gl_, f, GL_SPECULAR, specular ? material_.specular : ColorValue{0, 0, 0, material_.specular.a});
  gl_.glMaterialf(f, GL_SHININESS, std::clamp(material_.power, 0.0f, 128.0f));
  // Without specular light the secondary colour is black and the viewer's place
  // changes nothing: GL is spared the extra colour per fragment and the
  // per-vertex eye vector, as in a plain program.
  if (specular != specularModel_) {
    specularModel_ = specular;
    gl_.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, specular ? GL_TRUE : GL_FALSE);
    gl_.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
  }
}

void GLRenderDevice::applyDepth() {
  const bool test = rs(RenderState::zEnable) != stateValue(DepthMode::off);
  enableIf(gl_, GL_DEPTH_TEST, test);
  gl_.glDepthMask(rs(RenderState::zWriteEnable) ? GL_TRUE : GL_FALSE);
}

void GLRenderDevice::applyAlphaTest() {
  enableIf(gl_, GL_ALPHA_TEST, rs(RenderState::alphaTestEnable) != 0);
  // The device compares with a byte, GL with a fraction: 128 becomes about 0.502, and larger
  // values than 255 are held at 1.
  gl_.glAlphaFunc(glmap::compareFunc(CompareFunc(rs(RenderState::alphaFunc))),
              float(std::min<uint32_t>(rs(RenderState::alphaRef), 255)) / 255.0f);
}

void GLRenderDevice::applyBlend() {
  enableIf(gl_, GL_BLEND, rs(RenderState::alphaBlendEnable) != 0);
  gl_.glBlendFunc(glmap::blendFactor(BlendFactor(rs(RenderState::srcBlend))),
              glmap::blendFactor(BlendFactor(rs(RenderState::destBlend))));
}

void GLRenderDevice::applyFog() {
  const uint32_t linear = stateValue(FogMode::linear);
  // The master switch alone does not turn fog on; one of the two modes must be linear. Both use
  // the same GL fog, and the table mode, which is per pixel, differs in asking for the nicest
  // hint.
  const bool on = rs(RenderState::fogEnable) != 0 &&
                  (rs(RenderState::fogTableMode) == linear || rs(RenderState::fogVertexMode) == linear);
  enableIf(gl_, GL_FOG, on);
  gl_.glHint(GL_FOG_HINT, rs(RenderState::fogTableMode) == linear ? GL_NICEST : GL_FASTEST);
}

void GLRenderDevice::applyCull() {
  glmap::Culling c = glmap::culling(CullMode(rs(RenderState::cullMode)));
  enableIf(gl_, GL_CULL_FACE, c.enabled);
  gl_.glCullFace(c.face);
}

// ---------------------------------------------------------------------------
// Stages, transforms, viewport, material and lights

void GLRenderDevice::setStageState(int stage, StageState state, uint32_t value) {
  if (stage < 0 || stage >= kMaxStages || int(state) >= int(StageState::count)) return;
  stageStates_[stage][int(state)] = value;
  // Changes are just recorded. The next draw translates them in one pass, however many calls came
  // before it.
  stagesDirty_ = true;
}

void GLRenderDevice::setTexture(int stage, uint32_t texture) {
  if (stage < 0 || stage >= kMaxStages) return;
  textures_[stage] = texture;
  stagesDirty_ = true;
}

void GLRenderDevice::setTransform(TransformKind kind, int stage, const Matrix4& m) {
  switch (kind) {
  case TransformKind::world: world_ = m, modelviewDirty_ = true; break;
  // GL stores light positions in eye space as they are given, so a new view makes the stored ones
  // wrong. A new world matrix leaves them alone.
  case TransformKind::view: view_ = m, modelviewDirty_ = lightsDirty_ = true; break;
  case TransformKind::projection: projection_ = m, projectionDirty_ = true; break;
  case TransformKind::texture0:
    if (stage >= 0 && stage < kMaxStages) textureMatrices_[stage] = m, stagesDirty_ = true;
    break;
  }
}

// GL measures from the bottom: in a target 480 high, a viewport at y = 10 and 100 high starts at
// row 370. The projection is marked because its half-pixel shift depends on the viewport's size.
void GLRenderDevice::setViewport(const Viewport& v) {
  viewport_ = v;
  gl_.glViewport(GLint(v.x), targetHeight_ - GLint(v.y) - GLint(v.height), GLsizei(v.width), GLsizei(v.height));
  gl_.glDepthRange(v.minZ, v.maxZ);
  projectionDirty_ = true;
  // A viewport set during a scene may receive drawing, so it joins the area that endScene hands to
  // finish.
  if (inScene_) coverViewport();
}

void GLRenderDevice::setMaterial(const Material& m) {
  material_ = m;
  applyMaterial();
}

void GLRenderDevice::setLight(int slot, const LightDesc& light) {
  if (slot < 0 || slot >= kMaxLights) return;
  lights_[slot] = light;
  lightsDirty_ = true;
}

// Takes effect at once without marking the lights, since settleLights sends the parameters of
// disabled slots too.
void GLRenderDevice::lightEnable(int slot, bool on) {
  if (slot < 0 || slot >= kMaxLights) return;
  enableIf(gl_, GL_LIGHT0 + slot, on);
}

// GL transforms a light by the modelview matrix current at the call, so the view is loaded alone:
// with the world matrix in it, the lights would move with the mesh.
void GLRenderDevice::settleLights() {
  gl_.glMatrixMode(GL_MODELVIEW);
  gl_.glLoadMatrixf(&view_.m[0][0]);
  for (int i = 0; i < kMaxLights; ++i) {
    const LightDesc& l = lights_[i];
    const GLenum id = GL_LIGHT0 + i;
    const float diffuse[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
    const float specular[4] = {l.specular.r, l.specular.g, l.specular.b, l.specular.a};
    const float ambient[4] = {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a};
    float position[4];
    glmap::lightPosition(l, position);
    gl_.glLightfv(id, GL_DIFFUSE, diffuse);
    gl_.glLightfv(id, GL_SPECULAR, specular);
    gl_.glLightfv(id, GL_AMBIENT, ambient);
    gl_.glLightfv(id, GL_POSITION, position);
    if (l.type == LightKind::spot) {
      const float direction[3] = {l.direction.x, l.direction.y, l.direction.z};
      float cutoff, exponent;
      glmap::spotShape(l.theta, l.phi, cutoff, exponent);
      gl_.glLightfv(id, GL_SPOT_DIRECTION, direction);
      gl_.glLightf(id, GL_SPOT_CUTOFF, cutoff);
      gl_.glLightf(id, GL_SPOT_EXPONENT, exponent);
    } else {
      // 180 degrees means no cone. It has to be set, since the slot may have held a spot light
      // before.
      gl_.glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    }
    // GL rejects a negative attenuation and would keep the previous light's value, so negatives
    // become 0.
    gl_.glLightf(id, GL_CONSTANT_ATTENUATION, std::max(l.attenuation0, 0.0f));
    gl_.glLightf(id, GL_LINEAR_ATTENUATION, std::max(l.attenuation1, 0.0f));
    gl_.glLightf(id, GL_QUADRATIC_ATTENUATION, std::max(l.attenuation2, 0.0f));
  }
  lightsDirty_ = false;
  // The view alone is left in GL's modelview, so the product with the world has to be loaded
  // before drawing.
  modelviewDirty_ = true;
}

void GLRenderDevice::settleTransforms() {
  // Lights come first because settling them overwrites the modelview and marks it for the step
  // below.
  if (lightsDirty_) settleLights();
  if (modelviewDirty_) {
    // Vectors are rows here, so the world applies first and the view second. Rows stored in order
    // are what GL reads as columns, so the matrix needs no transposing.
    Matrix4 mv = world_ * view_;
    gl_.glMatrixMode(GL_MODELVIEW);
    gl_.glLoadMatrixf(&mv.m[0][0]);
    modelviewDirty_ = false;
  }
  if (projectionDirty_) {
    Matrix4 p = glmap::projectionMatrix(projection_, viewport_.width, viewport_.height);
    gl_.glMatrixMode(GL_PROJECTION);
    gl_.glLoadMatrixf(&p.m[0][0]);
    gl_.glMatrixMode(GL_MODELVIEW);
    projectionDirty_ = false;
  }
}

void GLRenderDevice::settleStages() {
  if (!stagesDirty_) return;
  stagesDirty_ = false;
  bool cascade = true; // a disabled stage ends the cascade for every later stage
  activeUnits_ = 0;
  for (int s = 0; s < units_; ++s) {
    gl_.glActiveTexture(GL_TEXTURE0 + s);
    const TextureOp colorOp = TextureOp(ss(s, StageState::colorOp));
    cascade = cascade && colorOp != TextureOp::disable;
    // A stage without a texture is skipped but does not end the cascade: with textures on stages 0
    // and 2 and stage 1 enabled without one, stage 2 still takes part and activeUnits_ becomes 5.
    const bool active = cascade && textures_[s] != 0;
    const uint32_t coordIndex = ss(s, StageState::texCoordIndex);
    const bool normals = active && (coordIndex & kTexCoordCameraSpaceNormal);
    enableIf(gl_, GL_TEXTURE_GEN_S, normals);
    enableIf(gl_, GL_TEXTURE_GEN_T, normals);
    enableIf(gl_, GL_TEXTURE_GEN_R, normals);
    if (!active) {
      gl_.glDisable(GL_TEXTURE_2D);
      continue;
    }
    gl_.glEnable(GL_TEXTURE_2D);
    gl_.glBindTexture(GL_TEXTURE_2D, textures_[s]);
    activeUnits_ |= 1u << s;

    // Sampling is per stage on the device and per texture in GL.
    TextureRecord& r = textureRecords_[textures_[s]];
    const unsigned ws = glmap::wrapMode(TextureAddress(ss(s, StageState::addressU)));
    const unsigned wt = glmap::wrapMode(TextureAddress(ss(s, StageState::addressV)));
    const unsigned mn = glmap::minFilter(TexelFilter(ss(s, StageState::minFilter)),
                                         TexelFilter(ss(s, StageState::mipFilter)), r.levels);
    const unsigned mg = glmap::magFilter(TexelFilter(ss(s, StageState::magFilter)));
    // The record holds what the texture object was last given, so GL is called only on a
    // difference. A texture shared by two stages ends up with the later stage's sampling for both.
    if (r.wrapS != ws) gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(r.wrapS = ws));
    if (r.wrapT != wt) gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(r.wrapT = wt));
    if (r.minFilter != mn) gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(r.minFilter = mn));
    if (r.magFilter != mg) gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(r.magFilter = mg));

    // Pairs the device's states with GL's names, so one loop can set the colour half and the alpha
    // half of the combiner.
    struct Part {
      StageState op, arg1, arg2;
      GLenum combine, src0, src1, src2, operand0, operand1, operand2, operand;
    };
    const Part parts[2] = {
        {StageState::colorOp, StageState::colorArg1, StageState::colorArg2, GL_COMBINE_RGB, GL_SRC0_RGB,
         GL_SRC1_RGB, GL_SRC2_RGB, GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB, GL_SRC_COLOR},
        {StageState::alphaOp, StageState::alphaArg1, StageState::alphaArg2, GL_COMBINE_ALPHA, GL_SRC0_ALPHA,
         GL_SRC1_ALPHA, GL_SRC2_ALPHA, GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA, GL_SRC_ALPHA},
    };
    for (const Part& p : parts) {
      TextureOp op = TextureOp(ss(s, p.op));
      if (op == TextureOp::disable) op = TextureOp::selectArg2; // alpha passes on unchanged
      const GLenum a1 = glmap::combineSource(TextureArg(ss(s, p.arg1)));
      const GLenum a2 = glmap::combineSource(TextureArg(ss(s, p.arg2)));
      gl_.glTexEnvi(GL_TEXTURE_ENV, p.combine, GLint(glmap::combineMode(op)));
      // GL_REPLACE looks at source 0 only, so selecting the second argument means putting it
      // there.
      gl_.glTexEnvi(GL_TEXTURE_ENV, p.src0, GLint(op == TextureOp::selectArg2 ? a2 : a1));
      gl_.glTexEnvi(GL_TEXTURE_ENV, p.src1, GLint(a2));
      // Source 2 is the weight of GL_INTERPOLATE: with a texture alpha of 0.25 the result is a
      // quarter of argument 1 and three quarters of argument 2. The other modes ignore it.
      gl_.glTexEnvi(GL_TEXTURE_ENV, p.src2, GL_TEXTURE);
      gl_.glTexEnvi(GL_TEXTURE_ENV, p.operand0, GLint(p.operand));
      gl_.glTexEnvi(GL_TEXTURE_ENV, p.operand1, GLint(p.operand));
      gl_.glTexEnvi(GL_TEXTURE_ENV, p.operand2, GL_SRC_ALPHA);
    }

    gl_.glMatrixMode(GL_TEXTURE);
    // Other flag values load the identity, which also clears a matrix left on this unit by an
    // earlier setting.
    if (TexTransform(ss(s, StageState::transformFlags)) == TexTransform::count2) {
      Matrix4 g = glmap::textureMatrix(textureMatrices_[s], normals);
      gl_.glLoadMatrixf(&g.m[0][0]);
    } else {
      gl_.glLoadIdentity();
    }
    gl_.glMatrixMode(GL_MODELVIEW);
  }
  gl_.glActiveTexture(GL_TEXTURE0);
}

// ---------------------------------------------------------------------------
// Frames

bool GLRenderDevice::setRenderTarget(uint32_t* pixels, int width, int height, int pitch, bool writeAlpha) {
  // Nothing is recorded when the bind fails, so the previous target's values stay. After a success
  // the context is current, as the calls below need.
  if (!context_->bind(pixels, width, height, pitch)) return false;
  const bool resized = width != targetWidth_ || height != targetHeight_;
  targetPixels_ = pixels, targetWidth_ = width, targetHeight_ = height, targetPitch_ = pitch;
  writeAlpha_ = writeAlpha;
  gl_.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, writeAlpha ? GL_TRUE : GL_FALSE);
  // GL's viewport origin depends on the target's height, so the same viewport has to be sent again
  // for a new size.
  if (resized) setViewport(viewport_);
  return true;
}

// Draws the bound memory into the framebuffer, so that a frame can build on pixels already there.
// The pushed attributes bring back the caller's state, including the raster position, the zoom and
// the selected unit.
void GLRenderDevice::loadTarget() {
  if (!targetPixels_) return;
  context_->makeCurrent();
  gl_.glPushAttrib(GL_ALL_ATTRIB_BITS);
  gl_.glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // These stages could change or drop the copied pixels; with them and the textures off, the
  // memory arrives as it is.
  for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_FOG, GL_SCISSOR_TEST, GL_DITHER, GL_LIGHTING})
    gl_.glDisable(cap);
  for (int s = 0; s < units_; ++s) {
    gl_.glActiveTexture(GL_TEXTURE0 + s);
    gl_.glDisable(GL_TEXTURE_2D);
  }
  gl_.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, targetPitch_ / 4);
  gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl_.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  gl_.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // The raster position starts at the top edge and the negative zoom draws the rows downwards, so
  // the first row in memory becomes the top row.
  gl_.glWindowPos2i(0, targetHeight_);
  gl_.glPixelZoom(1, -1);
  gl_.glDrawPixels(targetWidth_, targetHeight_, GL_BGRA, GL_UNSIGNED_BYTE, targetPixels_);
  gl_.glPopClientAttrib();
  gl_.glPopAttrib();
}

void GLRenderDevice::beginScene() {
  context_->makeCurrent();
  inScene_ = true;
  // Equal edges mean that nothing is covered yet; the current viewport then becomes the first
  // area.
  drawnLeft_ = drawnTop_ = drawnRight_ = drawnBottom_ = 0;
  coverViewport();
}

void GLRenderDevice::coverViewport() {
  const int left = int(viewport_.x), top = int(viewport_.y);
  const int right = left + int(viewport_.width), bottom = top + int(viewport_.height);
  if (right <= left || bottom <= top) return;
  // An empty rectangle is replaced rather than joined, as its zeros would stretch the area to the
  // top left corner.
  if (drawnRight_ <= drawnLeft_) {
    drawnLeft_ = left, drawnTop_ = top, drawnRight_ = right, drawnBottom_ = bottom;
    return;
  }
  // The result is the box around both: (100, 50)-(200, 150) with (150, 20)-(300, 100) gives (100,
  // 20)-(300, 150).
  drawnLeft_ = std::min(drawnLeft_, left), drawnTop_ = std::min(drawnTop_, top);
  drawnRight_ = std::max(drawnRight_, right), drawnBottom_ = std::max(drawnBottom_, bottom);
}

void GLRenderDevice::endScene() {
  if (!inScene_) return;
  inScene_ = false;
  // The covered box limits how much has to be read back. Alpha is kept exactly when the target was
  // set without writing it.
  context_->finish(drawnLeft_, drawnTop_, drawnRight_ - drawnLeft_, drawnBottom_ - drawnTop_, !writeAlpha_);
}

void GLRenderDevice::clear(uint32_t flags, uint32_t color, float z) {
  if (!inScene_ || !(flags & (kClearTarget | kClearZBuffer))) return;
  // A viewport over the whole target clears without a scissor, tile by tile.
  const bool whole = viewport_.x == 0 && viewport_.y == 0 && viewport_.width >= uint32_t(targetWidth_) &&
                     viewport_.height >= uint32_t(targetHeight_);
  if (!whole) {
    // glClear pays no heed to the viewport but obeys the scissor, so a partial clear needs one,
    // counted from the bottom like the viewport.
    gl_.glEnable(GL_SCISSOR_TEST);
    gl_.glScissor(GLint(viewport_.x), targetHeight_ - GLint(viewport_.y) - GLint(viewport_.height),
                  GLsizei(viewport_.width), GLsizei(viewport_.height));
  }
  GLbitfield bits = 0;
  if (flags & kClearTarget) {
    float c[4];
    unpackColor(color, c);
    gl_.glClearColor(c[0], c[1], c[2], c[3]);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & kClearZBuffer) {
    gl_.glDepthMask(GL_TRUE); // clearing ignores the write enable
    gl_.glClearDepth(z);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  // A clear that keeps the alpha bytes is a masked clear, which Mesa draws as a
  // quad on the calling thread instead of clearing tile by tile. A context
  // whose finish keeps the target's alpha bytes itself clears all four.
  const bool masked = !writeAlpha_ && (bits & GL_COLOR_BUFFER_BIT) && !context_->keepsAlphaAtFinish();
  // The alpha mask is opened for this clear and closed again after it, since finish will put the
  // target's own alpha bytes back.
  if (!writeAlpha_ && !masked) gl_.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_.glClear(bits);
  if (!writeAlpha_ && !masked) gl_.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  if (!whole) gl_.glDisable(GL_SCISSOR_TEST);
  // Brings back the depth mask that a depth clear had forced on.
  applyDepth();
}

void GLRenderDevice::drawIndexed(const void* vertices, int firstVertex, int vertexCount, const uint16_t* indices,
                                 int triangleCount) {
  if (!inScene_ || vertexCount <= 0 || triangleCount <= 0) return;
  // Stages come first because activeUnits_, used below to choose the coordinate arrays, is worked
  // out there.
  settleStages();
  settleTransforms();
  // Points into the caller's memory, which GL reads during the draw. Comparing addresses is
  // therefore enough: new contents at the same address are still picked up.
  const auto* base = static_cast<const uint8_t*>(vertices) + size_t(firstVertex) * kVertexBytes;
  if (base != vertexPointer_) { // meshes drawn again and again keep their arrays
    gl_.glVertexPointer(3, GL_FLOAT, kVertexBytes, base);
    gl_.glNormalPointer(GL_FLOAT, kVertexBytes, base + 12);
    // The size GL_BGRA lets GL read the packed colour word as it lies in memory, without swapping
    // red and blue.
    gl_.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, kVertexBytes, base + 24);
    vertexPointer_ = base;
  }
  // Coordinates are fed only to the units that sample (a plain program enables
  // no more arrays than it uses); a unit's array is switched as it changes.
  for (int s = 0; s < units_; ++s) {
    const uint32_t bit = 1u << s;
    const bool feed = activeUnits_ & bit;
    // The low bit chooses between the two pairs: 0 reads at byte 28, 1 at byte 36. Flag bits
    // higher in the index are dropped.
    const uint8_t* coords = base + 28 + 8 * int(ss(s, StageState::texCoordIndex) & 1);
    // Skipped when the array is already in the wanted state and, if it is fed, already points at
    // these coordinates.
    if (feed == bool(coordArrays_ & bit) && (!feed || coordPointers_[s] == coords)) continue;
    gl_.glClientActiveTexture(GL_TEXTURE0 + s);
    if (feed) {
      gl_.glTexCoordPointer(2, GL_FLOAT, kVertexBytes, coords);
      gl_.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      coordPointers_[s] = coords;
      coordArrays_ |= bit;
    } else {
      gl_.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      coordArrays_ &= ~bit;
    }
    gl_.glClientActiveTexture(GL_TEXTURE0);
  }
  // Indices count from firstVertex, which base already includes, so the range starts at 0: 100
  // vertices allow indices 0 to 99.
  gl_.glDrawRangeElements(GL_TRIANGLES, 0, GLuint(vertexCount - 1), GLsizei(triangleCount) * 3, GL_UNSIGNED_SHORT,
                      indices);
}

// ---------------------------------------------------------------------------
// Textures

uint32_t GLRenderDevice::createTexture() {
  context_->makeCurrent();
  GLuint name = 0;
  gl_.glGenTextures(1, &name);
  // The record marks the name as this device's own; the other texture functions ignore names
  // without one.
  if (name) textureRecords_[name] = TextureRecord{};
  return name;
}

void GLRenderDevice::deleteTexture(uint32_t texture) {
  auto it = textureRecords_.find(texture);
  if (it == textureRecords_.end()) return;
  context_->makeCurrent();
  GLuint n = texture;
  gl_.glDeleteTextures(1, &n);
  textureRecords_.erase(it);
  // Stages still holding the name are emptied, because GL may give the same name to a later
  // texture.
  for (uint32_t& t : textures_)
    if (t == texture) t = 0, stagesDirty_ = true;
}

void GLRenderDevice::setTextureLevels(uint32_t texture, int levels) {
  auto it = textureRecords_.find(texture);
  if (it == textureRecords_.end()) return;
  context_->makeCurrent();
  it->second.levels = std::max(levels, 1);
  it->second.minFilter = 0; // re-chosen for the new chain at the next draw
  gl_.glActiveTexture(GL_TEXTURE0);
  gl_.glBindTexture(GL_TEXTURE_2D, texture);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // Levels count from 0, so a chain of 3 ends at level 2. Naming the last level lets GL accept a
  // chain that stops before 1 x 1.
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, it->second.levels - 1);
  stagesDirty_ = true; // unit 0's binding changed
}

void GLRenderDevice::setTextureImage(uint32_t texture, int level, int width, int height, TexelFormat format,
                                     const void* pixels, int pitch) {
  if (!textureRecords_.count(texture) || width <= 0 || height <= 0) return;
  const glmap::TexelUpload u = glmap::texelUpload(format);
  // GL takes the row length in texels, so a pitch that is not a whole number of them cannot be
  // expressed: 130 bytes is refused for 4-byte texels and accepted for 2-byte ones.
  if (pitch % u.bytesPerTexel) return;
  context_->makeCurrent();
  gl_.glActiveTexture(GL_TEXTURE0);
  gl_.glBindTexture(GL_TEXTURE_2D, texture);
  gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / u.bytesPerTexel);
  // Rows then follow each other exactly as the pitch says: with an alignment of 4, three 2-byte
  // texels would be stepped as 8 bytes instead of 6.
  gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.glTexImage2D(GL_TEXTURE_2D, level, u.internalFormat, width, height, 0, u.format, u.type, pixels);
  gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The upload bound this texture to unit 0, so the next draw must bind the stage's own again.
  stagesDirty_ = true;
}

} // namespace platform
