// The Scene's state logic against a recording device: caches, construction
// defaults, brush application, texture packing and extra passes, lights, frames.
#include <gtest/gtest.h>

#include <cmath>

#include "engine3d/scene/scene.h"
#include "media/gfx/canvas.h"
#include "tests/support/fakes/recording_device.h"
#include "tests/engine3d/scene/scene_fixture.h"

using platform::RenderState;
using platform::StageState;
using platform::TextureOp;
using platform::stateValue;

namespace {

class SceneState : public DeviceFixture {
protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    rec.caps.maxSimultaneousTextures = 4;
    rec.caps.fogTable = rec.caps.wFog = true;
  }
  void TearDown() override {
    scene.reset(); // before the canvases it uploaded go
    DeviceFixture::TearDown();
  }
  Scene& make() {
    scene = std::make_unique<Scene>(device.get(), &rec, device->getBackCanvas());
    return *scene;
  }
  Canvas* textureCanvas(int flags = kCanvasManagedTexture | kCanvasColorTexture) {
    return device->createCanvas(4, 4, flags);
  }
  static BrushState layered(std::initializer_list<std::pair<Canvas*, int>> layers) {
    BrushState s;
    int i = 0;
    for (auto [c, blend] : layers) s.layers[i].canvas = c, s.layers[i++].blend = blend;
    return s;
  }

  RecordingDevice rec;
  std::unique_ptr<Scene> scene;
};

TEST_F(SceneState, ConstructionSetsEveryOwnedStateOnce) {
  Scene& s = make();
  EXPECT_EQ(rec.state(RenderState::normalizeNormals), 1u);
  EXPECT_EQ(rec.state(RenderState::colorVertex), 0u);
  EXPECT_EQ(rec.state(RenderState::alphaRef), 128u);
  EXPECT_EQ(rec.state(RenderState::alphaFunc), stateValue(platform::CompareFunc::greater));
  EXPECT_EQ(rec.state(RenderState::alphaBlendEnable), 0u);
  EXPECT_EQ(rec.state(RenderState::ambient), 0x7F7F7Fu);
  EXPECT_EQ(rec.state(RenderState::fogTableMode), stateValue(platform::FogMode::linear));
  EXPECT_EQ(rec.state(RenderState::fogVertexMode), stateValue(platform::FogMode::none));
  EXPECT_EQ(rec.state(RenderState::fogEnable), 0u);
  EXPECT_EQ(rec.state(RenderState::cullMode), stateValue(platform::CullMode::counterClockwise));
  EXPECT_EQ(rec.state(RenderState::zEnable), stateValue(platform::DepthMode::zBuffer));
  EXPECT_EQ(rec.state(RenderState::zWriteEnable), 1u);
  EXPECT_EQ(rec.state(RenderState::ditherEnable), 1u);
  EXPECT_EQ(rec.state(RenderState::fillMode), stateValue(platform::FillMode::solid));
  EXPECT_EQ(rec.state(RenderState::specularEnable), 0u);
  EXPECT_EQ(rec.stageState(3, StageState::minFilter), stateValue(platform::TexelFilter::linear));
  EXPECT_EQ(rec.stageState(0, StageState::colorOp), stateValue(TextureOp::disable));
  EXPECT_EQ(s.maxTextures(), 4);
  EXPECT_EQ(s.usableStages(), 4);
  EXPECT_EQ(rec.viewport.width, 64u);
  EXPECT_EQ(rec.viewport.height, 48u);
  EXPECT_FLOAT_EQ(rec.material.diffuse.r, 1);
  EXPECT_FLOAT_EQ(rec.material.diffuse.a, 1);
  // Projection (1, 1000, 1, 1).
  const float q = 1000.0f / 999.0f;
  EXPECT_FLOAT_EQ(rec.projection.m[0][0], 2);
  EXPECT_FLOAT_EQ(rec.projection.m[1][1], 2);
  EXPECT_FLOAT_EQ(rec.projection.m[2][2], q);
  EXPECT_FLOAT_EQ(rec.projection.m[2][3], 1);
  EXPECT_FLOAT_EQ(rec.projection.m[3][2], -q);

  // Equal settings cost nothing.
  const int calls = rec.stateCalls, stage = rec.stageCalls, material = rec.materialCalls;
  s.setBrush(BrushState{});
  s.setViewport(0, 0, 64, 48);
  s.setFogRange(1, 1000);
  s.setRenderState(RenderState::alphaRef, 128);
  s.setTexState(0, StageState::colorOp, stateValue(TextureOp::disable));
  EXPECT_EQ(rec.stateCalls, calls);
  EXPECT_EQ(rec.stageCalls, stage);
  EXPECT_EQ(rec.materialCalls, material);
}

TEST_F(SceneState, FailedCapsGiveOneStageAndNoFogModes) {
  rec.capsFail = true;
  Scene& s = make();
  EXPECT_EQ(s.maxTextures(), 1);
  EXPECT_FALSE(s.wBufferCapable());
  EXPECT_EQ(rec.state(RenderState::fogTableMode), 0xDEADBEEFu);
  EXPECT_EQ(rec.state(RenderState::fogVertexMode), 0xDEADBEEFu);
}

TEST_F(SceneState, WBufferOnlyWithCapsAndSixteenBitDepth) {
  rec.caps.wBuffer = true;
  {
    Scene& s = make(); // 32-bit display: 32-bit z-buffer
    EXPECT_FALSE(s.wBufferCapable());
    s.setWBuffer(true);
    EXPECT_FALSE(s.wBuffer());
    EXPECT_EQ(rec.state(RenderState::zEnable), stateValue(platform::DepthMode::zBuffer));
  }
  scene.reset();
  open(64, 48, platform::kR5G6B5);
  Scene& s = make();
  EXPECT_TRUE(s.wBufferCapable());
  EXPECT_EQ(rec.state(RenderState::zEnable), stateValue(platform::DepthMode::wBuffer));
  s.setWBuffer(false);
  EXPECT_EQ(rec.state(RenderState::zEnable), stateValue(platform::DepthMode::zBuffer));
}

TEST_F(SceneState, BrushMaterialParts) {
  Scene& s = make();
  struct Case {
    float shininess, specular, power;
    uint32_t enable;
  } cases[] = {{2, 1, 256, 1}, {-1, 0, -128, 0}, {0.5f, 0.5f, 64, 1}};
  for (const Case& c : cases) {
    BrushState b;
    b.shininess = c.shininess;
    s.setBrush(b);
    EXPECT_FLOAT_EQ(rec.material.specular.r, c.specular) << c.shininess;
    EXPECT_FLOAT_EQ(s.material().power, c.power) << c.shininess;
    EXPECT_EQ(rec.state(RenderState::specularEnable), c.enable) << c.shininess;
  }
  BrushState b;
  b.alpha = 0.5f, b.fx = kFxAlphaTest, b.red = 0.25f;
  s.setBrush(b);
  EXPECT_EQ(rec.state(RenderState::alphaRef), 64u);
  EXPECT_EQ(rec.state(RenderState::alphaTestEnable), 1u);
  EXPECT_FLOAT_EQ(rec.material.ambient.r, 0.25f);
  EXPECT_FLOAT_EQ(rec.material.diffuse.a, 0.5f);
}

TEST_F(SceneState, FrameBufferBlends) {
  Scene& s = make();
  using platform::BlendFactor;
  struct Case {
    int blend;
    uint32_t enable;
    BlendFactor src, dst;
  } cases[] = {{1, 1, BlendFactor::srcAlpha, BlendFactor::invSrcAlpha},
               {2, 1, BlendFactor::destColor, BlendFactor::zero},
               {3, 1, BlendFactor::srcAlpha, BlendFactor::one},
               {0, 0, BlendFactor::srcAlpha, BlendFactor::one}, // factors stay
               {7, 0, BlendFactor::srcAlpha, BlendFactor::one}};
  for (const Case& c : cases) {
    BrushState b;
    b.blend = c.blend;
    s.setBrush(b);
    EXPECT_EQ(rec.state(RenderState::alphaBlendEnable), c.enable) << c.blend;
    EXPECT_EQ(rec.state(RenderState::srcBlend), stateValue(c.src)) << c.blend;
    EXPECT_EQ(rec.state(RenderState::destBlend), stateValue(c.dst)) << c.blend;
  }
}

TEST_F(SceneState, EffectBits) {
  Scene& s = make();
  using platform::MaterialSource;
  auto fx = [&](uint32_t bits) {
    BrushState b;
    b.fx = bits;
    s.setBrush(b);
  };
  fx(kFxVertexColors | kFxEmissiveVertexColors);
  EXPECT_EQ(rec.state(RenderState::colorVertex), 1u);
  EXPECT_EQ(rec.state(RenderState::diffuseMaterialSource), stateValue(MaterialSource::material));
  EXPECT_EQ(rec.state(RenderState::emissiveMaterialSource), stateValue(MaterialSource::color1));
  fx(kFxVertexColors); // vertex colours stay on
  EXPECT_EQ(rec.state(RenderState::colorVertex), 1u);
  EXPECT_EQ(rec.state(RenderState::diffuseMaterialSource), stateValue(MaterialSource::color1));
  EXPECT_EQ(rec.state(RenderState::emissiveMaterialSource), stateValue(MaterialSource::material));
  fx(0);
  EXPECT_EQ(rec.state(RenderState::colorVertex), 0u);

  fx(kFxFlatShaded | kFxNoCulling);
  EXPECT_EQ(rec.state(RenderState::shadeMode), stateValue(platform::ShadeMode::flat));
  EXPECT_EQ(rec.state(RenderState::cullMode), stateValue(platform::CullMode::none));
  fx(0);
  s.setFlipCull(true);
  EXPECT_EQ(rec.state(RenderState::cullMode), stateValue(platform::CullMode::clockwise));
  s.setFlipCull(false);
  EXPECT_EQ(rec.state(RenderState::shadeMode), stateValue(platform::ShadeMode::gouraud));
  EXPECT_EQ(rec.state(RenderState::cullMode), stateValue(platform::CullMode::counterClockwise));

  // Fog: only mode 1, and not for brushes with fx 8.
  s.setFogMode(2);
  EXPECT_EQ(rec.state(RenderState::fogEnable), 0u);
  s.setFogMode(1);
  EXPECT_EQ(rec.state(RenderState::fogEnable), 1u);
  fx(kFxNoFog);
  EXPECT_EQ(rec.state(RenderState::fogEnable), 0u);
  fx(0);
  EXPECT_EQ(rec.state(RenderState::fogEnable), 1u);
}

TEST_F(SceneState, AmbientAndLightEnablesFollowTheEffects) {
  Scene& s = make();
  DeviceLight* sun = s.createLight(1);
  s.createLight(2);
  s.setAmbient({0.2f, 0.4f, 0.6f});
  s.setAmbient2({1, 0, 0});
  s.begin(nullptr);
  ASSERT_EQ(s.loadedLights(), 2);
  const int sunSlot = *s.lightsOn().begin() == sun ? 0 : 1, lampSlot = 1 - sunSlot;
  EXPECT_EQ(rec.state(RenderState::ambient), packColor({0.2f, 0.4f, 0.6f}));
  EXPECT_TRUE(rec.lightOn[0] && rec.lightOn[1]);
  BrushState b;
  b.fx = kFxLevelLighting;
  s.setBrush(b);
  EXPECT_EQ(rec.state(RenderState::ambient), 0xFF0000u);
  EXPECT_FALSE(rec.lightOn[sunSlot]);
  EXPECT_TRUE(rec.lightOn[lampSlot]);
  b.fx = kFxFullBright;
  s.setBrush(b);
  EXPECT_EQ(rec.state(RenderState::ambient), 0xFFFFFFu);
  EXPECT_FALSE(rec.lightOn[0] || rec.lightOn[1]);
  s.end();
}

TEST_F(SceneState, LightSetsAndTheFirstEightOn) {
  Scene& s = make();
  std::vector<DeviceLight*> lights;
  for (int i = 0; i < 10; ++i) lights.push_back(s.createLight(i % 3 + 1));
  EXPECT_EQ(s.lightsOn().size(), 10u);
  s.begin(nullptr);
  EXPECT_EQ(s.loadedLights(), 8);
  EXPECT_EQ(rec.setLightCalls, 8);
  auto it = s.lightsOn().begin();
  for (int slot = 0; slot < 8; ++slot, ++it) EXPECT_EQ(rec.lights[slot].type, (*it)->desc().type);
  s.end();

  lights[0]->enable(false);
  lights[0]->enable(false); // not in the on-set any more: left alone
  EXPECT_EQ(s.lightsOn().size(), 9u);
  EXPECT_EQ(s.lightsOff().size(), 1u);
  for (int i = 0; i < 4; ++i) s.freeLight(lights[size_t(i)]);
  EXPECT_EQ(s.lightsOn().size(), 6u);
  EXPECT_EQ(s.lightsOff().size(), 0u);
  rec.setLightCalls = 0;
  s.begin(nullptr);
  EXPECT_EQ(s.loadedLights(), 6);
  EXPECT_EQ(rec.setLightCalls, 6);
  EXPECT_FALSE(rec.lightOn[6] || rec.lightOn[7]);
  s.end();
}

TEST_F(SceneState, NewLightDefaults) {
  Scene& s = make();
  DeviceLight* l = s.createLight(2);
  const platform::LightDesc& d = l->desc();
  EXPECT_EQ(d.type, platform::LightKind::point);
  EXPECT_EQ(d.diffuse, (platform::ColorValue{1, 1, 1, 1}));
  EXPECT_EQ(d.specular, (platform::ColorValue{1, 1, 1, 0}));
  EXPECT_EQ(d.direction, (platform::Float3{0, 0, 1}));
  EXPECT_FLOAT_EQ(d.phi, kHalfPi);
  EXPECT_FLOAT_EQ(d.attenuation1, 0.001f);
  EXPECT_NEAR(d.range, 1.8446743e19f, 1e13f);
  l->setRange(50);
  EXPECT_FLOAT_EQ(l->desc().attenuation1, 0.02f);
  l->setColor({0.5f, 0.25f, 0});
  EXPECT_EQ(l->desc().diffuse, (platform::ColorValue{0.5f, 0.25f, 0, 1}));
  EXPECT_EQ(s.createLight(3)->desc().type, platform::LightKind::spot);
  EXPECT_EQ(s.createLight(7)->desc().type, platform::LightKind::directional);
}

TEST_F(SceneState, LayersArePackedIntoTheFirstStages) {
  Scene& s = make();
  Canvas* a = textureCanvas();
  Canvas* b = textureCanvas();
  BrushState state = layered({{a, 0}, {b, 2}});
  s.setBrush(state);
  EXPECT_EQ(s.usedLayers(), 1);
  EXPECT_EQ(s.cachedLayer(0).canvas, b);
  EXPECT_EQ(rec.textures[0], b->deviceTexture.load());
  EXPECT_EQ(rec.stageState(0, StageState::colorOp), stateValue(TextureOp::modulate));
  EXPECT_EQ(rec.stageState(0, StageState::alphaOp), stateValue(TextureOp::selectArg2));
  EXPECT_EQ(rec.stageState(1, StageState::colorOp), stateValue(TextureOp::disable));
  EXPECT_EQ(rec.uploads[b->deviceTexture], 1);

  // The same brush again uploads nothing; drawing on the canvas does.
  s.setBrush(state);
  EXPECT_EQ(rec.uploads[b->deviceTexture], 1);
  b->cls();
  s.setBrush(state);
  EXPECT_EQ(rec.uploads[b->deviceTexture], 2);

  // A canvas about to be freed leaves no stage or layer behind.
  s.forgetCanvas(b);
  device->freeCanvas(b);
  EXPECT_EQ(s.cachedLayer(0).canvas, nullptr);
  EXPECT_EQ(rec.textures[0], 0u);
}

TEST_F(SceneState, StageSettingsFromCanvasFlagsAndLayers) {
  Scene& s = make();
  Canvas* sphere = textureCanvas(kCanvasManagedTexture | kCanvasColorTexture | kCanvasSphereMap | kCanvasClampU);
  Canvas* alpha = textureCanvas(kCanvasManagedTexture | kCanvasColorTexture | kCanvasAlphaTexture);
  const float matrix[12] = {2, 0, 0, 0, 3, 0, 0.5f, 0.25f, 0, 0, 0, 0};
  BrushState state = layered({{sphere, 1}, {alpha, 2}, {alpha, 3}});
  state.layers[1].matrix = matrix;
  state.layers[2].coords = 1;
  s.setBrush(state);
  EXPECT_EQ(rec.stageState(0, StageState::texCoordIndex), platform::kTexCoordCameraSpaceNormal);
  EXPECT_EQ(rec.stageState(0, StageState::addressU), stateValue(platform::TextureAddress::clamp));
  EXPECT_EQ(rec.stageState(0, StageState::addressV), stateValue(platform::TextureAddress::wrap));
  EXPECT_FLOAT_EQ(rec.textureMatrix[0].m[1][1], -0.5f);
  EXPECT_EQ(rec.stageState(0, StageState::colorOp), stateValue(TextureOp::blendTextureAlpha));
  EXPECT_EQ(rec.stageState(1, StageState::transformFlags), stateValue(platform::TexTransform::count2));
  EXPECT_FLOAT_EQ(rec.textureMatrix[1].m[0][0], 2);
  EXPECT_FLOAT_EQ(rec.textureMatrix[1].m[1][1], 3);
  EXPECT_FLOAT_EQ(rec.textureMatrix[1].m[2][0], 0.5f);
  EXPECT_FLOAT_EQ(rec.textureMatrix[1].m[3][3], 0);
  EXPECT_EQ(rec.stageState(1, StageState::alphaOp), stateValue(TextureOp::modulate));
  EXPECT_EQ(rec.stageState(2, StageState::texCoordIndex), 1u);
  EXPECT_EQ(rec.stageState(2, StageState::transformFlags), stateValue(platform::TexTransform::disable));
  EXPECT_EQ(rec.stageState(2, StageState::colorOp), stateValue(TextureOp::add));
  EXPECT_EQ(rec.stageState(3, StageState::colorOp), stateValue(TextureOp::disable));

  // A layer with a matrix is programmed on every brush; the others only on change.
  rec.textureMatrix[1] = {};
  rec.textureMatrix[2].m[0][0] = 9;
  s.setBrush(state);
  EXPECT_FLOAT_EQ(rec.textureMatrix[1].m[0][0], 2);
  EXPECT_FLOAT_EQ(rec.textureMatrix[2].m[0][0], 9);
}

TEST_F(SceneState, ExtraPassesForLayersBeyondTheStages) {
  Scene& s = make();
  s.setHWMultiTex(false);
  EXPECT_EQ(s.usableStages(), 1);
  Canvas* a = textureCanvas();
  Canvas* b = textureCanvas();
  Canvas* c = textureCanvas();
  DeviceMesh* mesh = makeQuad(*device, -1, -1, 1, 1, 5);
  BrushState state = layered({{a, 2}, {b, 3}, {c, 1}});
  state.blend = kBlendAlpha;
  s.begin(nullptr);
  for (int draw = 0; draw < 2; ++draw) {
    rec.draws.clear();
    const int before = s.trianglesDrawn();
    s.setBrush(state);
    s.render(mesh, 0, 4, 0, 2);
    ASSERT_EQ(rec.draws.size(), 3u);
    EXPECT_EQ(s.trianglesDrawn() - before, 6);
    const RecordedDraw &first = rec.draws[0], &second = rec.draws[1], &third = rec.draws[2];
    using platform::BlendFactor;
    // Lit, alpha-blended, layer a through the stage's own blend.
    EXPECT_NE(first.states.count(RenderState::lighting) ? first.states.at(RenderState::lighting) : 1u, 0u);
    EXPECT_EQ(first.states.at(RenderState::alphaBlendEnable), 1u);
    EXPECT_EQ(first.states.at(RenderState::srcBlend), stateValue(BlendFactor::srcAlpha));
    EXPECT_EQ(first.states.at(RenderState::destBlend), stateValue(BlendFactor::invSrcAlpha));
    EXPECT_EQ(first.texture[0], a->deviceTexture.load());
    EXPECT_EQ(first.colorOp[0], stateValue(TextureOp::modulate));
    // Unlit texture-only passes, each blended into the frame by its layer's blend.
    EXPECT_EQ(second.states.at(RenderState::lighting), 0u);
    EXPECT_EQ(second.texture[0], b->deviceTexture.load());
    EXPECT_EQ(second.colorOp[0], stateValue(TextureOp::selectArg1));
    EXPECT_EQ(second.states.at(RenderState::srcBlend), stateValue(BlendFactor::one));
    EXPECT_EQ(second.states.at(RenderState::destBlend), stateValue(BlendFactor::one));
    EXPECT_EQ(third.texture[0], c->deviceTexture.load());
    EXPECT_EQ(third.states.at(RenderState::srcBlend), stateValue(BlendFactor::srcAlpha));
    EXPECT_EQ(third.states.at(RenderState::destBlend), stateValue(BlendFactor::invSrcAlpha));
    // Afterwards the brush's own settings are back.
    EXPECT_EQ(rec.state(RenderState::lighting), 1u);
    EXPECT_EQ(rec.state(RenderState::alphaBlendEnable), 1u);
    EXPECT_EQ(rec.textures[0], a->deviceTexture.load());
    EXPECT_EQ(rec.stageState(0, StageState::colorOp), stateValue(TextureOp::modulate));
  }
  s.end();
}

TEST_F(SceneState, DrawRangesOutsideTheMeshAreSkipped) {
  Scene& s = make();
  DeviceMesh* mesh = makeQuad(*device, -1, -1, 1, 1, 5);
  s.begin(nullptr);
  struct Case {
    int firstVertex, vertexCount, firstTriangle, triangleCount;
    bool drawn;
  } cases[] = {{0, 4, 0, 2, true}, {1, 3, 0, 1, true}, {0, 5, 0, 2, false}, {-1, 4, 0, 2, false},
               {0, 4, 1, 2, false}, {0, 4, 0, 0, false}, {2, 2, 1, 1, false}};
  for (const Case& c : cases) {
    rec.draws.clear();
    const int before = s.trianglesDrawn();
    s.render(mesh, c.firstVertex, c.vertexCount, c.firstTriangle, c.triangleCount);
    EXPECT_EQ(rec.draws.size(), c.drawn ? 1u : 0u) << c.firstVertex << " " << c.vertexCount;
    EXPECT_EQ(s.trianglesDrawn() - before, c.triangleCount);
  }
  // An index past the range but inside the mesh widens the range drawn.
  rec.draws.clear();
  s.render(mesh, 0, 2, 0, 1);
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].vertexCount, 3);
  s.end();
}

TEST_F(SceneState, FramesTargetsAndClears) {
  Scene& s = make();
  Canvas* back = device->getBackCanvas();
  const int before = back->getModified();
  // The target is taken in before the first drawing, unless a clear of all of it comes first.
  s.begin(nullptr);
  EXPECT_EQ(s.getTarget(), back);
  EXPECT_EQ(rec.loadTargetCalls, 0);
  s.clear({1, 0.5f, 0}, 1, 1, true, false);
  EXPECT_EQ(rec.loadTargetCalls, 0);
  EXPECT_EQ(rec.lastClearFlags, uint32_t(platform::kClearTarget));
  EXPECT_EQ(rec.lastClearColor, 0xFFFF7F00u);
  s.clear({0, 0, 0}, 0, 1, false, false);
  EXPECT_EQ(rec.clears, 1);
  s.end();
  EXPECT_GT(back->getModified(), before);

  struct Step {
    bool drawOn2D;
    int viewportWidth;
    bool clearColor;
    int loads;
  } steps[] = {
      {false, 64, false, 0}, // unchanged since the frame
      {true, 64, true, 0},   // drawn on, but cleared whole
      {true, 32, true, 1},   // drawn on and cleared in part
      {true, 64, false, 1},  // drawn on, only depth cleared
      {true, 64, false, 1},
  };
  for (const Step& st : steps) {
    rec.loadTargetCalls = 0;
    if (st.drawOn2D) back->cls();
    s.setViewport(0, 0, st.viewportWidth, 48);
    s.begin(nullptr);
    s.clear({0, 0, 0}, 1, 1, st.clearColor, true);
    s.end();
    EXPECT_EQ(rec.loadTargetCalls, st.loads) << st.viewportWidth << st.clearColor;
  }
  s.setViewport(0, 0, 64, 48);
  rec.loadTargetCalls = 0;
  back->cls();
  s.begin(nullptr); // nothing drawn: the frame still goes back whole
  s.end();
  EXPECT_EQ(rec.loadTargetCalls, 1);

  Canvas* other = device->createCanvas(32, 32, 0);
  s.begin(other);
  EXPECT_EQ(s.getTarget(), other);
  EXPECT_NE(other->getSurface()->zBuffer(), nullptr);
  s.end();
  s.begin(nullptr);
  EXPECT_EQ(s.getTarget(), other);
  s.end();
  s.forgetCanvas(other);
  device->freeCanvas(other);
  EXPECT_EQ(s.getTarget(), back);
}

TEST_F(SceneState, TransformsAndProjection) {
  Scene& s = make();
  Transform t;
  t.matrix = Matrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  t.position = {3, 4, 5};
  s.setWorldMatrix(&t);
  EXPECT_FLOAT_EQ(rec.world.m[0][1], 1);
  EXPECT_FLOAT_EQ(rec.world.m[1][0], -1);
  EXPECT_FLOAT_EQ(rec.world.m[3][0], 3);
  EXPECT_FLOAT_EQ(rec.world.m[3][2], 5);
  EXPECT_FLOAT_EQ(rec.world.m[3][3], 1);
  s.setViewMatrix(nullptr);
  EXPECT_EQ(rec.view, platform::Matrix4::identity());
  s.setProjection(2, 10, 4, 3);
  EXPECT_FLOAT_EQ(rec.projection.m[0][0], 1);
  EXPECT_FLOAT_EQ(rec.projection.m[1][1], 4.0f / 3);
  EXPECT_FLOAT_EQ(rec.projection.m[2][2], 1.25f);
  EXPECT_FLOAT_EQ(rec.projection.m[3][2], -2.5f);
  EXPECT_EQ(packColor({1, 0.5f, 0.25f}), 0xFF7F3Fu);
}

} // namespace
