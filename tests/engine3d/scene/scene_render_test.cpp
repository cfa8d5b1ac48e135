// Frames rendered headless through the graphics device's scene on OpenGL into
// its back canvas, checked by a few pixels each.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine3d/scene/scene.h"
#include "engine3d/scene/texture.h"
#include "media/gfx/canvas.h"
#include "tests/engine3d/scene/scene_fixture.h"

namespace {

// Draws small meshes through a scene and checks single pixels of the back canvas. Setup opens the
// device, creates its scene and aims a camera; frame() then wraps each drawing in begin, clear and
// end, and pixels are read after that. Scene settings such as ambient, z mode and viewport last
// from frame to frame, so tests that change one midway set it back before relying on the default.
// With the default camera, a point x at depth z lands near column 32 + 32 * x / z. The derived
// texture fixture adds a quad that fills the frame and helpers to fill texture layers.
class SceneRender : public DeviceFixture {
protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    start();
  }
  // Kept apart from SetUp so that a test can free the scene and start a second one on the same
  // device.
  void start() {
    scene = createScene(*device);
    // Leaves only this function on failure, which is why the assertion needs a void return type.
    ASSERT_NE(scene, nullptr);
    back = device->getBackCanvas();
    // Camera at the origin looking down +z, 90 degrees across.
    scene->setProjection(1, 100, 2, 2.0f * back->getHeight() / back->getWidth());
    // Black ambient leaves the lights as the sole source of brightness on lit brushes.
    scene->setAmbient({0, 0, 0});
  }
  void frame(const std::function<void()>& draw, Vector clearColor = {0, 0, 1}) {
    // Null keeps the current target, which is the back canvas unless a test has chosen another.
    scene->begin(nullptr);
    scene->clear(clearColor, 1, 1, true, true);
    draw();
    scene->end();
  }
  // The top byte carries no alpha in this layout, so it is masked off before comparing.
  uint32_t pixel(int x, int y) { return back->getPixel(x, y) & 0xFFFFFF; }
  // Full-bright brushes skip lighting, so the colour arrives unchanged and can be compared
  // exactly.
  static BrushState bright(float r, float g, float b) {
    BrushState s;
    s.red = r, s.green = g, s.blue = b, s.fx = kFxFullBright;
    return s;
  }
  // Shift 16 picks red, 8 green and 0 blue.
  static int channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

  // Belongs to the device, which frees it through freeScene; the tests only borrow it.
  Scene* scene = nullptr;
  Canvas* back = nullptr;
};

TEST_F(SceneRender, ClearAndAFullBrightQuadInTheViewport) {
  back->setColor(0x00FF00);
  back->rect(60, 2, 3, 3, true); // 2D drawing outside the 3D viewport
  const int before = back->getModified();
  DeviceMesh* quad = makeQuad(*device, -1, -1, 1, 1, 2);
  // Leaves columns 48 to 63 outside the viewport, where the green square must survive the clear.
  scene->setViewport(0, 0, 48, 48);
  // The viewport is now square, so the view plane must be too. The quad reaches 1 / 2 = half way
  // to each edge, 24 - 12 to 24 + 12.
  scene->setProjection(1, 100, 2, 2);
  frame([&] {
    scene->setBrush(bright(1, 0, 0));
    scene->render(quad, 0, 4, 0, 2);
  });
  EXPECT_GT(back->getModified(), before);
  EXPECT_EQ(pixel(24, 24), 0xFF0000u);
  EXPECT_EQ(pixel(1, 1), 0x0000FFu);
  EXPECT_EQ(pixel(61, 3), 0x00FF00u);
  // The quad spans the middle half: pixels 12 to 35.
  EXPECT_EQ(pixel(13, 24), 0xFF0000u);
  EXPECT_EQ(pixel(10, 24), 0x0000FFu);
  EXPECT_EQ(pixel(34, 34), 0xFF0000u);
  EXPECT_EQ(pixel(37, 24), 0x0000FFu);
  EXPECT_EQ(pixel(24, 37), 0x0000FFu);
  // The top byte of a pixel without alpha is left alone.
  back->lock();
  // Byte 3 of a little-endian pixel holds bits 24 to 31.
  EXPECT_EQ(back->getLockBits()[(24 * back->getLockPitch()) + 24 * 4 + 3], 0);
  back->unlock();
}

TEST_F(SceneRender, DirectionalLightAndAmbient) {
  DeviceMesh* quad = makeQuad(*device, -4, -4, 4, 4, 4);
  DeviceLight* light = scene->createLight(1);
  struct Case {
    Vector direction, color, ambient;
    uint32_t expected;
  } cases[] = {
      {{0, 0, 1}, {1, 1, 1}, {0, 0, 0}, 0xFFFFFF}, // straight onto the face
      {{0, 0, -1}, {1, 1, 1}, {0, 0, 0}, 0x000000}, // from behind
      {{0, 0, 1}, {1, 0, 0}, {0, 0, 0}, 0xFF0000},
      {{0, 0, -1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, 0x7F7F7F},
  };
  for (const Case& c : cases) {
    light->setDirection(c.direction);
    light->setColor(c.color);
    scene->setAmbient(c.ambient);
    frame([&] {
      scene->setBrush(BrushState{});
      scene->render(quad, 0, 4, 0, 2);
    });
    const uint32_t p = pixel(32, 24);
    // A tolerance is needed because 0.5 * 255 = 127.5 may round either way.
    for (int shift : {0, 8, 16}) EXPECT_NEAR(channel(p, shift), channel(c.expected, shift), 2) << std::hex << p;
  }
  // Full-bright ignores the lights; level lighting drops directional ones.
  light->setDirection({0, 0, 1});
  scene->setAmbient({0, 0, 0});
  // Level lighting takes its ambient from this second colour: 0.5 green gives about 127.
  scene->setAmbient2({0, 0.5f, 0});
  BrushState level;
  level.fx = kFxLevelLighting;
  frame([&] {
    scene->setBrush(level);
    scene->render(quad, 0, 4, 0, 2);
  });
  EXPECT_NEAR(channel(pixel(32, 24), 8), 127, 2);
  // Red stays at 0 although the white directional light still shines straight onto the face.
  EXPECT_NEAR(channel(pixel(32, 24), 16), 0, 2);
}

TEST_F(SceneRender, PointLightAttenuatesWithDistance) {
  DeviceMesh* quad = makeQuad(*device, -4, -4, 4, 4, 4);
  DeviceLight* light = scene->createLight(2);
  light->setRange(2); // attenuation 2 / d
  light->setPosition({0, 0, 0});
  frame([&] {
    scene->setBrush(BrushState{});
    scene->render(quad, 0, 4, 0, 2);
  });
  // Lit per vertex: each corner is at d = sqrt(48) with cos = 4 / d, attenuated by 2 / d.
  const float d = std::sqrt(48.0f);
  // Equal corners interpolate to the same value everywhere: 4 / d * 2 / d = 8 / 48, so about 42 of
  // 255. Lighting each pixel on its own would give about 127 at the centre, where d is 4.
  EXPECT_NEAR(channel(pixel(32, 24), 0), 255 * (4 / d) * (2 / d), 3);
}

TEST_F(SceneRender, DepthTestCullingAndZModes) {
  DeviceMesh* nearQuad = makeQuad(*device, -1, -1, 1, 1, 3);
  DeviceMesh* farQuad = makeQuad(*device, -8, -8, 8, 8, 6);
  // The near quad is drawn first, so it stays visible only if the depth test rejects the far one
  // behind it.
  auto both = [&] {
    scene->setBrush(bright(0, 1, 0));
    scene->render(nearQuad, 0, 4, 0, 2);
    scene->setBrush(bright(1, 0, 0));
    scene->render(farQuad, 0, 4, 0, 2);
  };
  frame(both);
  EXPECT_EQ(pixel(32, 24), 0x00FF00u);
  // The near quad spans about columns 21 to 43, so this corner shows the far one.
  EXPECT_EQ(pixel(4, 4), 0xFF0000u);
  scene->setZMode(1); // no depth test: the last drawn wins
  frame(both);
  EXPECT_EQ(pixel(32, 24), 0xFF0000u);
  scene->setZMode(0);

  // Counter-clockwise on screen is culled, unless culling is off or flipped.
  DeviceMesh* backFacing = makeQuad(*device, -1, -1, 1, 1, 3);
  // Swapping the last two indices of each triangle reverses its winding: 0, 1, 2 becomes 0, 2, 1.
  std::swap(backFacing->indices()[1], backFacing->indices()[2]);
  std::swap(backFacing->indices()[4], backFacing->indices()[5]);
  struct Case {
    uint32_t fx;
    bool flip;
    // Blue is the clear colour, so it means the quad was culled.
    uint32_t expected;
  } cases[] = {{0, false, 0x0000FF}, {kFxNoCulling, false, 0xFFFFFF}, {0, true, 0xFFFFFF}};
  for (const Case& c : cases) {
    scene->setFlipCull(c.flip);
    frame([&] {
      BrushState b = bright(1, 1, 1);
      b.fx |= c.fx;
      scene->setBrush(b);
      scene->render(backFacing, 0, 4, 0, 2);
    });
    EXPECT_EQ(pixel(32, 24), c.expected) << c.fx << c.flip;
  }
  scene->setFlipCull(false);
}

TEST_F(SceneRender, VertexColoursFlatShadingAndWireframe) {
  DeviceMesh* quad = makeQuad(*device, -4, -4, 4, 4, 4, 0xFF0000FFu);
  // Just the first vertex turns red and the rest stay blue. Both triangles start at index 0, so
  // flat shading paints the whole quad red.
  quad->lock()[0].color = 0xFFFF0000u;
  quad->unlock();
  struct Case {
    uint32_t fx;
    Vector ambient;
    uint32_t expected;
  } cases[] = {
      {kFxFullBright | kFxVertexColors | kFxFlatShaded, {0, 0, 0}, 0xFF0000}, // the first vertex's colour
      {kFxFullBright | kFxFlatShaded, {0, 0, 0}, 0x00FF00},                   // the brush's colour
      {kFxEmissiveVertexColors | kFxFlatShaded, {0, 0, 0}, 0xFF0000},         // unlit: the emissive colour
      {kFxEmissiveVertexColors | kFxFlatShaded, {1, 1, 1}, 0xFFFF00},         // plus the ambient-lit brush
  };
  for (const Case& c : cases) {
    scene->setAmbient(c.ambient);
    frame([&] {
      BrushState b;
      // Leaves the brush green, so its share can be told from the red of the vertex.
      b.red = b.blue = 0, b.fx = c.fx;
      scene->setBrush(b);
      scene->render(quad, 0, 4, 0, 2);
    });
    EXPECT_EQ(pixel(40, 30), c.expected) << c.fx;
  }
  scene->setWireFrame(true);
  frame([&] {
    scene->setBrush(bright(1, 1, 1));
    scene->render(quad, 0, 4, 0, 2);
  });
  // The diagonal passes column 20 near row 12, so this pixel lies inside a triangle, away from
  // every line, and shows the clear colour.
  EXPECT_EQ(pixel(20, 30), 0x0000FFu);
  scene->setWireFrame(false);
}

TEST_F(SceneRender, AlphaBlendingAndFog) {
  DeviceMesh* quad = makeQuad(*device, -4, -4, 4, 4, 4);
  BrushState glass = bright(1, 0, 0);
  // Half red over the blue clear colour leaves about 127 in each of the two channels.
  glass.alpha = 0.5f, glass.blend = kBlendAlpha;
  frame([&] {
    scene->setBrush(glass);
    scene->render(quad, 0, 4, 0, 2);
  });
  EXPECT_NEAR(channel(pixel(32, 24), 16), 127, 2);
  EXPECT_NEAR(channel(pixel(32, 24), 0), 127, 2);

  scene->setFogMode(1);
  // The quad lies at depth 4, beyond the end of the fog at 2, so the fog colour replaces it
  // completely.
  scene->setFogRange(1, 2);
  scene->setFogColor({0, 1, 0});
  BrushState white = bright(1, 1, 1);
  frame([&] {
    scene->setBrush(white);
    scene->render(quad, 0, 4, 0, 2);
  });
  EXPECT_EQ(pixel(32, 24), 0x00FF00u);
  // Fog stays on in the scene; the flag exempts this brush alone.
  white.fx |= kFxNoFog;
  frame([&] {
    scene->setBrush(white);
    scene->render(quad, 0, 4, 0, 2);
  });
  EXPECT_EQ(pixel(32, 24), 0xFFFFFFu);
}

class SceneTextures : public SceneRender {
protected:
  // Left half red, right half green; drawn on with 2D commands.
  Texture halves(int flags = 0) {
    Texture t;
    t.create(2, 2, flags, 1);
    Canvas* c = t.getFrame(0);
    // An EXPECT, because the ASSERT forms cannot be used in a function that returns a value.
    EXPECT_NE(c, nullptr);
    c->setColor(0xFF0000);
    c->rect(0, 0, 1, 2, true);
    c->setColor(0x00FF00);
    c->rect(1, 0, 1, 2, true);
    return t;
  }
  // Copies each texture's blend, coords and matrix at the time of the call, so set those first.
  // The textures must stay alive while the state is drawn, and there may be no more of them than
  // layers.
  BrushState textured(std::initializer_list<Texture*> textures) {
    BrushState s = bright(1, 1, 1);
    int i = 0;
    for (Texture* t : textures) {
      TexLayer& l = s.layers[i++];
      l.canvas = t->getFrame(0), l.blend = t->getBlend(), l.coords = t->getCoords(), l.matrix = t->getMatrix();
    }
    return s;
  }
  void draw(const BrushState& s) {
    frame([&] {
      scene->setBrush(s);
      scene->render(quad, 0, 4, 0, 2);
    });
  }
  void SetUp() override {
    SceneRender::SetUp();
    // At depth 4 the view is 8 wide and 6 high, exactly this quad, so u and v run 0..1 over the
    // whole canvas.
    quad = makeQuad(*device, -4, -3, 4, 3, 4); // fills the frame
  }
  DeviceMesh* quad = nullptr;
};

TEST_F(SceneTextures, TexturedQuadAndReuploadAfterDrawing) {
  Texture t = halves();
  BrushState s = textured({&t});
  // Pixels 16 and 48 sample the texel centres.
  draw(s);
  EXPECT_EQ(pixel(16, 24), 0xFF0000u);
  EXPECT_EQ(pixel(48, 24), 0x00FF00u);
  // The brush state still names the same canvas, so the second draw shows blue only if the scene
  // notices that the canvas changed since its upload.
  t.getFrame(0)->setClsColor(0x0000FF);
  t.getFrame(0)->cls();
  draw(s);
  EXPECT_EQ(pixel(16, 24), 0x0000FFu);
  EXPECT_EQ(pixel(48, 24), 0x0000FFu);
}

TEST_F(SceneTextures, TextureMatrixMovesTheImage) {
  Texture t = halves();
  // At pixel 16 u goes from about 0.25 to 0.75, the green half; at pixel 48 it goes from 0.75 to
  // 1.25, which wraps to 0.25, the red half.
  t.setPosition(0.5f, 0); // u' = u + 0.5: the halves change sides
  BrushState s = textured({&t});
  draw(s);
  EXPECT_EQ(pixel(16, 24), 0x00FF00u);
  EXPECT_EQ(pixel(48, 24), 0xFF0000u);
}

TEST_F(SceneTextures, SphereMapLooksUpTheCentreForAFacingQuad) {
  Texture t;
  t.create(4, 4, kCanvasSphereMap, 1);
  Canvas* c = t.getFrame(0);
  c->setClsColor(0x000000);
  c->cls();
  c->setColor(0xFFFFFF);
  // The white block surrounds the centre (0.5, 0.5), which is where a normal without x or y looks.
  c->rect(1, 1, 2, 2, true);
  draw(textured({&t}));
  EXPECT_EQ(pixel(32, 24), 0xFFFFFFu);
  // With the mesh's own coordinates this pixel would read the black left column, at u of about
  // 0.07.
  EXPECT_EQ(pixel(4, 24), 0xFFFFFFu); // every normal is (0, 0, -1)
}

TEST_F(SceneTextures, ExtraPassesMatchTheStagesTheyReplace) {
  Texture red, green;
  for (auto [t, color] : {std::pair{&red, 0xFF0000u}, std::pair{&green, 0x00FF00u}}) {
    t->create(2, 2, 0, 1);
    t->getFrame(0)->setClsColor(color);
    t->getFrame(0)->cls();
  }
  // Has to come before textured(), which copies the blend into the layer.
  green.setBlend(kBlendAdd);
  BrushState s = textured({&red, &green});
  draw(s);
  EXPECT_EQ(pixel(32, 24), 0xFFFF00u);
  // The counter runs on across frames, so the test compares differences.
  const int tris = scene->trianglesDrawn();
  // Without multitexturing each layer is drawn in its own pass: 2 layers of 2 triangles make 4,
  // with the same yellow as result.
  scene->setHWMultiTex(false);
  draw(s);
  EXPECT_EQ(pixel(32, 24), 0xFFFF00u);
  EXPECT_EQ(scene->trianglesDrawn() - tris, 4);
  scene->setHWMultiTex(true);
}

TEST_F(SceneTextures, AlphaTestedMaskedTexture) {
  Texture t;
  t.create(2, 2, kCanvasMaskedTexture, 1);
  Canvas* c = t.getFrame(0);
  // The cut-out needs an alpha bit in the canvas format, or there is nothing for the alpha test to
  // reject.
  ASSERT_TRUE(c->getFormat().alphaMask);
  c->lock();
  c->setPixelFast(0, 0, 0x00000000), c->setPixelFast(0, 1, 0x00000000);
  c->setPixelFast(1, 0, 0xFFFFFFFF), c->setPixelFast(1, 1, 0xFFFFFFFF);
  c->unlock();
  // Reports the 2 x 2 pixels written directly under the lock as changed.
  c->damage({0, 0, 2, 2});
  BrushState s = textured({&t});
  // A Brush derives this flag from a masked texture; a state filled by hand has to set it.
  s.fx |= kFxAlphaTest;
  draw(s);
  EXPECT_EQ(pixel(16, 24), 0x0000FFu); // cut out: the clear colour shows
  EXPECT_EQ(pixel(48, 24), 0xFFFFFFu);
}

TEST(SceneDevice, SixteenBitBackBufferGoesThroughAStagingCopy) {
  auto device = std::make_unique<GraphicsDevice>(nullptr, std::make_unique<platform::NullDisplay>(32, 32, platform::kR5G6B5));
  // This test does without the fixture, so it publishes its own device and withdraws it at the
  // end, before the device is destroyed.
  activeGraphicsDevice = device.get();
  Canvas* back = device->getBackCanvas();
  back->setColor(0x00FF00);
  // Lies outside the 16 x 16 viewport, so the copy back after the frame must leave it intact.
  back->plot(31, 31);
  Scene* scene = createScene(*device);
  ASSERT_NE(scene, nullptr);
  DeviceMesh* quad = makeQuad(*device, -0.5f, -0.5f, 0.5f, 0.5f, 2);
  scene->setViewport(0, 0, 16, 16);
  scene->begin(nullptr);
  scene->clear({0, 0, 1}, 1, 1, true, true);
  BrushState s;
  s.green = s.blue = 0, s.fx = kFxFullBright;
  scene->setBrush(s);
  scene->render(quad, 0, 4, 0, 2);
  scene->end();
  // Red and blue keep 5 bits, 31 << 3 = 0xF8, and green 6 bits, 63 << 2 = 0xFC, so full channels
  // read back slightly lower.
  EXPECT_EQ(back->getPixel(8, 8) & 0xFFFFFF, 0xF80000u);
  EXPECT_EQ(back->getPixel(0, 0) & 0xFFFFFF, 0x0000F8u);
  EXPECT_EQ(back->getPixel(31, 31) & 0xFFFFFF, 0x00FC00u);
  activeGraphicsDevice = nullptr;
}

TEST_F(SceneRender, OtherTargetsAndALostOne) {
  DeviceMesh* quad = makeQuad(*device, -8, -8, 8, 8, 4);
  frame([&] {
    scene->setBrush(bright(1, 0, 0));
    scene->render(quad, 0, 4, 0, 2);
  });
  Canvas* other = device->createCanvas(32, 32, 0);
  // The viewport does not follow the target, so it is fitted to the 32 x 32 canvas by hand.
  scene->setViewport(0, 0, 32, 32);
  scene->begin(other);
  scene->clear({0, 1, 0}, 1, 1, true, true);
  scene->end();
  EXPECT_EQ(other->getPixel(5, 5) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixel(5, 5), 0xFF0000u);

  // A lost target draws nothing, and nothing lands elsewhere.
  other->getSurface()->markLost();
  // The lost canvas is still the target here; the white clear must reach neither it nor the back
  // canvas.
  scene->begin(nullptr);
  scene->clear({1, 1, 1}, 1, 1, true, true);
  scene->end();
  // Restored before reading, to show that the green from the earlier frame is still there.
  other->getSurface()->restore();
  EXPECT_EQ(other->getPixel(5, 5) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixel(5, 5), 0xFF0000u);

  // Back to the back buffer after the target is freed.
  device->freeCanvas(other);
  // Freeing the current target makes the scene fall back to the back canvas, so no freed canvas
  // stays in use.
  EXPECT_EQ(scene->getTarget(), back);
  scene->setViewport(0, 0, 64, 48);
  frame([&] {}, {0, 0, 1});
  EXPECT_EQ(pixel(5, 5), 0x0000FFu);
}

TEST_F(SceneRender, LifecycleThroughTheGraphicsDevice) {
  EXPECT_EQ(createScene(*device), nullptr); // one at a time
  // The scene attaches a depth buffer to the back canvas's surface and takes it away again when
  // freed.
  EXPECT_NE(back->getSurface()->zBuffer(), nullptr);
  makeQuad(*device, -1, -1, 1, 1, 3);
  Texture t;
  t.create(2, 2, 0, 1);
  BrushState s = bright(1, 1, 1);
  s.layers[0].canvas = t.getFrame(0), s.layers[0].blend = 2;
  // Setting the brush is enough to upload the texture; no frame has been started.
  scene->setBrush(s);
  EXPECT_NE(t.getFrame(0)->deviceTexture.load(), 0u);
  device->freeScene(scene);
  EXPECT_EQ(device->getScene(), nullptr);
  // Meshes go with their scene, so pointers to them must not be used afterwards.
  EXPECT_EQ(device->meshCount(), 0u);
  EXPECT_EQ(back->getSurface()->zBuffer(), nullptr);
  EXPECT_EQ(t.getFrame(0)->deviceTexture.load(), 0u);
  // The handle is cleared and the upload mark set to -1, so a later scene uploads the texture anew
  // instead of using a handle from the old one.
  EXPECT_EQ(t.getFrame(0)->modifiedAtUpload.load(), -1);
  start(); // a second scene works as the first
  // A new mesh is needed, as the earlier one was freed with the first scene.
  DeviceMesh* quad = makeQuad(*device, -1, -1, 1, 1, 3);
  frame([&] {
    scene->setBrush(bright(1, 1, 0));
    scene->render(quad, 0, 4, 0, 2);
  });
  EXPECT_EQ(pixel(32, 24), 0xFFFF00u);
}

} // namespace
