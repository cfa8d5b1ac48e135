// Rendering through a Scene over a recording device: passes per camera and
// mirror, drawing order, transparent sorting, tweened transforms, fading and
// the render queues; lights and listeners as the world drives them.
#include <gtest/gtest.h>

#include <memory>

#include "engine3d/world/camera.h"
#include "engine3d/world/light.h"
#include "engine3d/world/listener.h"
#include "engine3d/world/mirror.h"
#include "engine3d/world/model.h"
#include "engine3d/scene/scene.h"
#include "engine3d/world/world.h"
#include "engine3d/scene/device_mesh.h"
#include "tests/support/fakes/fake_audio.h"
#include "tests/support/fakes/recording_device.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

// A model that queues one triangle of its own mesh per pass.
struct Block : Model {
  DeviceMesh mesh{nullptr, 3, 1};
  int renders = 0;
  int pieces = 1;
  void render(const RenderContext&) override {
    ++renders;
    for (int n = 0; n < pieces; ++n) enqueue(&mesh, 0, 3, 0, 1);
  }
};

// The tests drive a real World and Scene and read the result from the device's lists. The camera
// stays at the origin unless a test moves it, so a model's z is also its depth.
struct RenderFixture : ::testing::Test {
  RecordingDevice device;
  std::unique_ptr<Scene> scene;
  std::unique_ptr<World> world;
  Camera camera;
  void SetUp() override {
    device.caps.maxSimultaneousTextures = 2;
    scene = std::make_unique<Scene>(nullptr, &device, nullptr);
    world = std::make_unique<World>(scene.get());
    camera.setViewport(0, 0, 640, 480);
    world->add(&camera);
  }
  void TearDown() override {
    // The world was built on a raw pointer to the scene, so it has to go first.
    world.reset();
    scene.reset();
  }
  std::vector<const void*> drawn() const {
    std::vector<const void*> v;
    for (const auto& d : device.draws) v.push_back(d.vertices);
    return v;
  }
  static const void* of(const Block& b) { return b.mesh.vertices(); }
};

// One mirror and two cameras give 2 x (1 mirrored + 1 plain) = 4 passes, and the single block
// queues one triangle in each.
TEST_F(RenderFixture, EveryCameraDrawsAMirroredPassPerMirrorThenAPlainPass) {
  Camera second;
  second.setViewport(0, 0, 100, 100);
  second.setLocalPosition({0, 5, 0});
  world->add(&second);
  Mirror mirror;
  world->add(&mirror);
  camera.setLocalPosition({0, 3, -10});
  Block b;
  world->add(&b);
  device.draws.clear();
  device.views.clear();
  world->render(1);
  ASSERT_EQ(device.views.size(), 4u);
  // The eye of a view matrix (rows i, j, k, position of the inverted camera).
  auto eyeY = [](const platform::Matrix4& v) {
    Transform t;
    t.matrix = {{v.m[0][0], v.m[0][1], v.m[0][2]}, {v.m[1][0], v.m[1][1], v.m[1][2]}, {v.m[2][0], v.m[2][1], v.m[2][2]}};
    t.position = {v.m[3][0], v.m[3][1], v.m[3][2]};
    // A view matrix moves the world against the camera, so its own translation is not the eye. An
    // unturned camera at y = 3 has -3 in that row, and inverting the transform gives 3 back.
    return t.inverse().position.y;
  };
  // Mirrored through y = 0 first, then plain, camera by camera.
  EXPECT_FLOAT_EQ(eyeY(device.views[0]), -3);
  EXPECT_FLOAT_EQ(eyeY(device.views[1]), 3);
  EXPECT_FLOAT_EQ(eyeY(device.views[2]), -5);
  EXPECT_FLOAT_EQ(eyeY(device.views[3]), 5);
  ASSERT_EQ(device.draws.size(), 4u);
  // Mirror passes cull the other winding; the plain pass restores it.
  EXPECT_NE(device.draws[0].cull, device.draws[1].cull);
  EXPECT_EQ(device.draws[1].cull, device.draws[3].cull);
  EXPECT_EQ(b.renders, 4);
}

// Positive orders draw before the unordered models, the higher first, and a negative order draws
// after even the transparent ones. The draws are therefore 0 and 1 ordered, 2 opaque, 3 glass and
// 4 last.
TEST_F(RenderFixture, OrderedModelsGoFirstAndLastWithoutTheDepthBuffer) {
  Block first, second, plain, glass, last;
  first.setOrder(2);
  second.setOrder(1);
  last.setOrder(-1);
  glass.setAlpha(0.5f);
  for (Block* b : {&last, &plain, &second, &glass, &first}) world->add(b);
  world->render(1);
  EXPECT_EQ(drawn(), (std::vector<const void*>{of(first), of(second), of(plain), of(glass), of(last)}));
  using platform::DepthMode;
  EXPECT_EQ(device.draws[0].zEnable, uint32_t(DepthMode::off));
  EXPECT_EQ(device.draws[2].zEnable, uint32_t(DepthMode::zBuffer));
  EXPECT_EQ(device.draws[2].zWrite, 1u);
  EXPECT_EQ(device.draws[3].zEnable, uint32_t(DepthMode::zBuffer));
  // Nearer opaque models still hide the glass through the depth test, but it writes no depth and
  // so can't hide what is drawn after it.
  EXPECT_EQ(device.draws[3].zWrite, 0u);
  EXPECT_EQ(device.draws[4].zEnable, uint32_t(DepthMode::off));
}

TEST_F(RenderFixture, TransparentModelsAreDrawnFarthestFirst) {
  Block at5, at10, at7;
  at5.setLocalPosition({0, 0, 5});
  at10.setLocalPosition({0, 0, 10});
  at7.setLocalPosition({0, 0, 7});
  // Added as 5, 10, 7, which is neither the expected order 10, 7, 5 nor its reverse, so only
  // sorting by distance can pass.
  for (Block* b : {&at5, &at10, &at7}) {
    b->setAlpha(0.5f);
    world->add(b);
  }
  world->render(1);
  EXPECT_EQ(drawn(), (std::vector<const void*>{of(at10), of(at7), of(at5)}));
  // Each with its own world matrix.
  EXPECT_FLOAT_EQ(device.draws[0].world.m[3][2], 10);
  EXPECT_FLOAT_EQ(device.draws[2].world.m[3][2], 5);
}

TEST_F(RenderFixture, InvisibleModelsCostNoRenderAndTweensPlaceTheDraw) {
  Block hidden, moving;
  hidden.setAlpha(0);
  world->add(&hidden);
  world->add(&moving);
  world->capture();
  // The move comes after the capture, so the tween runs from x = 0 to x = 4, and rendering at 0.25
  // places the block at 0.25 * 4 = 1.
  moving.setLocalPosition({4, 0, 0});
  world->render(0.25f);
  EXPECT_EQ(hidden.renders, 0);
  ASSERT_EQ(device.draws.size(), 1u);
  EXPECT_FLOAT_EQ(device.draws[0].world.m[3][0], 1);
  EXPECT_EQ(moving.getRenderTransform().position, Vector(1, 0, 0));
}

TEST_F(RenderFixture, QueuesDrawLastQueuedFirstAndGrowPastABlock) {
  Block many;
  many.pieces = 300;
  world->add(&many);
  world->render(1);
  EXPECT_EQ(device.draws.size(), 300u);
  EXPECT_TRUE(many.queueEmpty(Model::kOpaque));
  // Only the record of draws is cleared here. A second frame of 300 draws, not 600, shows that
  // rendering used up the first frame's queue entries.
  device.draws.clear();
  world->render(1);
  EXPECT_EQ(device.draws.size(), 300u);
}

// The test takes the world's part and calls beginRender, then prepareRender with an eye position.
// The block sits at the origin, so the eye's z is the distance. At 15 the fade is (20 - 15) / (20
// - 10) = 0.5, and at the far distance itself the block is already invisible.
TEST(ModelFade, AutoFadeScalesAlphaBetweenNearAndFar) {
  Block b;
  b.setAutoFade(10, 20);
  b.beginRender(1);
  struct Case { float distance; bool visible; float alpha; };
  for (Case c : {Case{5, true, 1}, Case{15, true, 0.5f}, Case{20, false, 0}, Case{25, false, 0}}) {
    bool visible = b.prepareRender({0, 0, c.distance});
    EXPECT_EQ(visible, c.visible) << c.distance;
    if (visible) {
      EXPECT_FLOAT_EQ(b.getRenderBrush().getAlpha(), c.alpha) << c.distance;
    }
  }
  // Fading made the render brush private; the model brush is untouched.
  EXPECT_FLOAT_EQ(b.getModelBrush().getAlpha(), 1);
}

TEST(ModelFade, AlphaTweensFromTheCapturedValue) {
  Block b;
  EXPECT_TRUE(b.beginRender(0.5f));
  b.setAlpha(0.5f);
  // Capturing after the change makes 0.5 the start of the tween: halfway to 0 is 0.25, and at
  // tween 1 the alpha is 0, so beginRender returns false.
  b.capture();
  b.setAlpha(0);
  EXPECT_TRUE(b.beginRender(0.5f));
  EXPECT_FLOAT_EQ(b.getRenderAlpha(), 0.25f);
  EXPECT_FALSE(b.beginRender(1));
}

TEST_F(RenderFixture, LightsShineWhileInTheWorldFromTheirTweenedPose) {
  auto* pivot = new Object;
  Light light(*scene, 2);
  light.setParent(pivot);
  world->add(pivot);
  world->add(&light);
  EXPECT_EQ(scene->lightsOn().count(light.getDeviceLight()), 1u);
  world->capture();
  // Only the parent turns, and after the capture, so at tween 0.5 the light must take its
  // direction from the pivot's halfway pose, 45 of the 90 degrees.
  pivot->setLocalRotation(quatFromEuler(0, kHalfPi, 0));
  world->render(0.5f);
  const platform::LightDesc& d = light.getDeviceLight()->desc();
  Matrix expected = rotationY(kQuarterPi);
  EXPECT_NEAR(d.direction.x, expected.k.x, 1e-5f);
  EXPECT_NEAR(d.direction.z, expected.k.z, 1e-5f);
  world->remove(&light);
  EXPECT_EQ(scene->lightsOff().count(light.getDeviceLight()), 1u);
  world->add(&light);
  EXPECT_EQ(scene->lightsOn().count(light.getDeviceLight()), 1u);
  world->remove(&light);
  world->remove(pivot);
  // The light is a local that outlives the pivot deleted next, so it lets go of its parent first.
  light.setParent(nullptr);
  delete pivot;
}

TEST_F(RenderFixture, ListenersHandOverTheirPoseAfterTheFrame) {
  FakeAudio audio;
  {
    // The constructor already passes its three factors to the audio, so the fake must exist before
    // it. The inner scope destroys the listener while the fake can still record the pose being put
    // back.
    Listener ear(0.5f, 1, 2);
    EXPECT_EQ(audio.factorCalls, 1);
    EXPECT_FLOAT_EQ(audio.factors[2], 2);
    ear.setLocalPosition({1, 2, 3});
    // The uneven scale must not reach the audio: the directions checked below still have length 1.
    // The quarter turn about y takes the forward axis from +z to -x.
    ear.setLocalScale({2, 3, 4});
    ear.setLocalRotation(quatFromEuler(0, kHalfPi, 0));
    world->add(&ear);
    world->render(1);
    ASSERT_EQ(audio.listenerPose.size(), 4u);
    EXPECT_EQ(audio.listenerPose[0], Vector(1, 2, 3));
    EXPECT_VEC_NEAR(audio.listenerPose[2], Vector(-1, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(audio.listenerPose[3], Vector(0, 1, 0), 1e-6f);
    world->remove(&ear);
  }
  EXPECT_EQ(audio.listenerPose[0], Vector(0, 0, 0));
  EXPECT_EQ(audio.listenerPose[2], Vector(0, 0, 1));
  EXPECT_EQ(audio.listenerPose[3], Vector(0, 1, 0));
}

} // namespace
