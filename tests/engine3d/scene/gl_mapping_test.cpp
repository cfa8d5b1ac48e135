// The tables that map the device's states onto OpenGL.
#include <gtest/gtest.h>

// Compares the values that the mapping functions return for device states with the OpenGL
// constants, matrices and light parameters expected of them. The functions are called directly,
// without a device or a context, so a failure points at the mapping itself. Constant tables come
// first, then texel formats, and last the matrices and lights, which are checked by running sample
// points through them. The define has to precede the GL headers, which test it as they are read.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "platform/render/gl/gl_render_device.h"

using namespace platform;

namespace {

TEST(GLMapping, BlendFactorsAndComparisons) {
  const std::pair<BlendFactor, unsigned> blends[] = {
      {BlendFactor::zero, GL_ZERO},          {BlendFactor::one, GL_ONE},
      {BlendFactor::srcColor, GL_SRC_COLOR}, {BlendFactor::invSrcColor, GL_ONE_MINUS_SRC_COLOR},
      {BlendFactor::srcAlpha, GL_SRC_ALPHA}, {BlendFactor::invSrcAlpha, GL_ONE_MINUS_SRC_ALPHA},
      {BlendFactor::destAlpha, GL_DST_ALPHA}, {BlendFactor::invDestAlpha, GL_ONE_MINUS_DST_ALPHA},
      {BlendFactor::destColor, GL_DST_COLOR}, {BlendFactor::invDestColor, GL_ONE_MINUS_DST_COLOR}};
  for (auto [f, gl] : blends) EXPECT_EQ(glmap::blendFactor(f), gl) << int(f);
  const std::pair<CompareFunc, unsigned> compares[] = {
      {CompareFunc::never, GL_NEVER},         {CompareFunc::less, GL_LESS},       {CompareFunc::equal, GL_EQUAL},
      {CompareFunc::lessEqual, GL_LEQUAL},    {CompareFunc::greater, GL_GREATER}, {CompareFunc::notEqual, GL_NOTEQUAL},
      {CompareFunc::greaterEqual, GL_GEQUAL}, {CompareFunc::always, GL_ALWAYS}};
  for (auto [f, gl] : compares) EXPECT_EQ(glmap::compareFunc(f), gl) << int(f);
}

TEST(GLMapping, TextureStagesAndSampling) {
  // Both select operations become GL_REPLACE, which reads a single argument, so the choice between
  // the two operands has to be made through the combine sources. Disable has no GL mode and gives
  // 0.
  const std::pair<TextureOp, unsigned> ops[] = {{TextureOp::disable, 0},
                                                {TextureOp::selectArg1, GL_REPLACE},
                                                {TextureOp::selectArg2, GL_REPLACE},
                                                {TextureOp::modulate, GL_MODULATE},
                                                {TextureOp::add, GL_ADD},
                                                {TextureOp::blendTextureAlpha, GL_INTERPOLATE}};
  for (auto [op, gl] : ops) EXPECT_EQ(glmap::combineMode(op), gl) << int(op);
  EXPECT_EQ(glmap::combineSource(TextureArg::texture), unsigned(GL_TEXTURE));
  EXPECT_EQ(glmap::combineSource(TextureArg::current), unsigned(GL_PREVIOUS));
  EXPECT_EQ(glmap::combineSource(TextureArg::diffuse), unsigned(GL_PRIMARY_COLOR));
  // Edge clamping keeps linear filtering from mixing in the border colour at the rim of a texture.
  EXPECT_EQ(glmap::wrapMode(TextureAddress::clamp), unsigned(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(glmap::wrapMode(TextureAddress::wrap), unsigned(GL_REPEAT));

  struct Filter {
    TexelFilter min, mip;
    // The level count matters because a mipmapping filter on a texture without a full chain makes
    // it incomplete in GL. One level therefore falls back to the plain filter, whatever mip asks
    // for.
    int levels;
    unsigned gl;
  } filters[] = {{TexelFilter::linear, TexelFilter::linear, 5, GL_LINEAR_MIPMAP_LINEAR},
                 {TexelFilter::linear, TexelFilter::point, 5, GL_LINEAR_MIPMAP_NEAREST},
                 {TexelFilter::point, TexelFilter::linear, 5, GL_NEAREST_MIPMAP_LINEAR},
                 {TexelFilter::linear, TexelFilter::linear, 1, GL_LINEAR}, // no chain to choose from
                 {TexelFilter::point, TexelFilter::none, 5, GL_NEAREST}};
  for (const Filter& f : filters) EXPECT_EQ(glmap::minFilter(f.min, f.mip, f.levels), f.gl);
  // Magnification has no mip filter, since it reads the base level.
  EXPECT_EQ(glmap::magFilter(TexelFilter::point), unsigned(GL_NEAREST));
}

TEST(GLMapping, MaterialSourcesCullingAndFill) {
  using M = MaterialSource;
  struct Case {
    bool colorVertex;
    M diffuse, ambient, specular, emissive;
    // GL lets the vertex colour drive one material mode at a time, hence a single result for four
    // sources. Zero means that no material property follows the vertex colour, as when colorVertex
    // is off.
    unsigned gl;
  } cases[] = {{true, M::color1, M::color1, M::material, M::material, GL_AMBIENT_AND_DIFFUSE},
               {true, M::material, M::material, M::material, M::color1, GL_EMISSION},
               {true, M::color1, M::material, M::material, M::material, GL_DIFFUSE},
               {false, M::color1, M::color1, M::material, M::material, 0},
               {true, M::material, M::material, M::material, M::material, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    EXPECT_EQ(glmap::colorMaterialMode(c.colorVertex, c.diffuse, c.ambient, c.specular, c.emissive), c.gl);
  }

  // Clockwise faces are the front faces; the culled winding picks the face.
  EXPECT_FALSE(glmap::culling(CullMode::none).enabled);
  EXPECT_TRUE(glmap::culling(CullMode::counterClockwise).enabled);
  // This pairing holds while clockwise is set as the front face; under GL's default winding the
  // two faces would swap.
  EXPECT_EQ(glmap::culling(CullMode::counterClockwise).face, unsigned(GL_BACK));
  EXPECT_EQ(glmap::culling(CullMode::clockwise).face, unsigned(GL_FRONT));
  EXPECT_EQ(glmap::polygonMode(FillMode::wireframe), unsigned(GL_LINE));
  EXPECT_EQ(glmap::polygonMode(FillMode::solid), unsigned(GL_FILL));
}

TEST(GLMapping, TexelFormatsOfSurfaceLayouts) {
  struct Case {
    PixelLayout layout;
    // Whether the surface's texels can be uploaded as they are. The 24-bit layout cannot, so the
    // remaining columns of its row are not compared.
    bool direct;
    TexelFormat format;
    int internal;
    unsigned type;
  } cases[] = {{kA8R8G8B8, true, TexelFormat::bgra8, GL_RGBA8, GL_UNSIGNED_BYTE},
               {kX8R8G8B8, true, TexelFormat::bgrx8, GL_RGB8, GL_UNSIGNED_BYTE},
               {kR5G6B5, true, TexelFormat::rgb565, GL_RGB5, GL_UNSIGNED_SHORT_5_6_5},
               {kA1R5G5B5, true, TexelFormat::argb1555, GL_RGB5_A1, GL_UNSIGNED_SHORT_1_5_5_5_REV},
               {kX1R5G5B5, true, TexelFormat::xrgb1555, GL_RGB5, GL_UNSIGNED_SHORT_1_5_5_5_REV},
               {kA4R4G4B4, true, TexelFormat::argb4444, GL_RGBA4, GL_UNSIGNED_SHORT_4_4_4_4_REV},
               {kR8G8B8, false, TexelFormat::bgra8, GL_RGBA8, GL_UNSIGNED_BYTE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    // Passed by reference and filled in by texelFormatFor; its value is checked just for the
    // direct layouts.
    TexelFormat f = TexelFormat::bgra8;
    EXPECT_EQ(texelFormatFor(c.layout, f), c.direct) << c.layout.bitCount;
    if (!c.direct) continue;
    EXPECT_EQ(f, c.format);
    const glmap::TexelUpload u = glmap::texelUpload(f);
    EXPECT_EQ(u.internalFormat, c.internal);
    EXPECT_EQ(u.type, c.type);
    // Ties the upload size to the surface: 32 bits give 4 bytes and 16 bits give 2.
    EXPECT_EQ(u.bytesPerTexel, c.layout.bitCount / 8);
  }
  EXPECT_TRUE(isTargetLayout(kX8R8G8B8));
  EXPECT_TRUE(isTargetLayout(kA8R8G8B8));
  EXPECT_FALSE(isTargetLayout(kR5G6B5));
}

// Row vector times matrix.
void apply(const Matrix4& m, const float in[4], float out[4]) {
  // Each result is the dot product with one column, so translations sit in a row. The input is
  // read again for every column, so in and out must not be the same array.
  for (int c = 0; c < 4; ++c) out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
}

TEST(GLMapping, TextureMatricesKeepQAtOne) {
  Matrix4 m; // scale 2 on u, translate by (0.5, 0.25) through the third row
  m.m[0][0] = 2, m.m[1][1] = 1, m.m[2][0] = 0.5f, m.m[2][1] = 0.25f;
  // The third coordinate is 0, so an offset left in the third row would be lost; textureMatrix has
  // to move it to the fourth, which is multiplied by 1.
  const float uv[4] = {0.25f, 0.5f, 0, 1}; // what GL feeds for two coordinates
  float out[4];
  // u = 0.25 * 2 + 0.5 = 1 and v = 0.5 + 0.25 = 0.75. The last coordinate must stay 1, because GL
  // divides the others by it.
  apply(glmap::textureMatrix(m, false), uv, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 0.75f);
  EXPECT_FLOAT_EQ(out[3], 1);
  // Camera-space normals come as (x, y, z, 1): the fourth row translates.
  Matrix4 sphere;
  // Maps normal components from -1..1 to 0..1 and turns y over: for (1, 0, 0), u = 0.5 + 0.5 = 1
  // and v = 0 + 0.5 = 0.5.
  sphere.m[0][0] = 0.5f, sphere.m[1][1] = -0.5f, sphere.m[2][2] = 0.5f;
  sphere.m[3][0] = sphere.m[3][1] = sphere.m[3][2] = 0.5f;
  const float normal[4] = {1, 0, 0, 1};
  apply(glmap::textureMatrix(sphere, true), normal, out);
  EXPECT_FLOAT_EQ(out[0], 1);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_FLOAT_EQ(out[3], 1);
}

TEST(GLMapping, ProjectionDepthRangeAndPixelCentres) {
  Matrix4 p; // near 1, far 100, a view plane of 2 x 2
  const float q = 100.0f / 99;
  // This matrix gives depth (q * z - q) / z, which is 0 at z = 1 and q * 99 / 100 = 1 at z = 100.
  // The GL version must stretch that 0..1 to -1..1.
  p.m[0][0] = p.m[1][1] = 1, p.m[2][2] = q, p.m[2][3] = 1, p.m[3][2] = -q;
  const Matrix4 g = glmap::projectionMatrix(p, 64, 32);
  float out[4];
  const float nearPoint[4] = {0, 0, 1, 1}, farPoint[4] = {0, 0, 100, 1};
  apply(g, nearPoint, out);
  EXPECT_NEAR(out[2] / out[3], -1, 1e-5);
  // Half a pixel right and down (GL's y grows upward).
  EXPECT_NEAR(out[0] / out[3], 1.0f / 64, 1e-6);
  // Clip space is 2 units across, so a pixel is 2 / 32 high and half of one is 1 / 32; likewise 1
  // / 64 across the width of 64.
  EXPECT_NEAR(out[1] / out[3], -1.0f / 32, 1e-6);
  apply(g, farPoint, out);
  EXPECT_NEAR(out[2] / out[3], 1, 1e-5);
}

TEST(GLMapping, LightsAsGLTakesThem) {
  LightDesc sun;
  sun.type = LightKind::directional, sun.direction = {0, -1, 0};
  float pos[4];
  glmap::lightPosition(sun, pos);
  EXPECT_EQ(pos[1], 1); // toward the light
  // A fourth component of 0 makes GL treat the vector as a direction; the point light below gets
  // 1, a real position.
  EXPECT_EQ(pos[3], 0);
  LightDesc lamp;
  lamp.type = LightKind::point, lamp.position = {1, 2, 3};
  glmap::lightPosition(lamp, pos);
  EXPECT_EQ(pos[2], 3);
  EXPECT_EQ(pos[3], 1);

  float cutoff, exponent;
  // GL measures the cutoff from the axis, so the full angle of 90 degrees is halved to 45.
  glmap::spotShape(0, 1.5707963f, cutoff, exponent); // default cone: 90 degrees across
  EXPECT_NEAR(cutoff, 45, 1e-3);
  // The exponent is chosen so that the light falls to half at 22.5 degrees, midway from the axis
  // to the edge; that takes an exponent of about 8.8.
  EXPECT_NEAR(std::pow(std::cos(22.5f * 3.14159265f / 180), exponent), 0.5f, 1e-3);
  glmap::spotShape(1, 1, cutoff, exponent); // no penumbra: a hard edge
  EXPECT_EQ(exponent, 0);
  // 4 radians is about 229 degrees, or 115 from the axis. GL takes 0 to 90 here (or exactly 180),
  // so the cutoff stops at 90.
  glmap::spotShape(0, 4, cutoff, exponent);
  EXPECT_EQ(cutoff, 90);
}

} // namespace
