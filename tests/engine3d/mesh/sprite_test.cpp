// Sprites: the shared pool of quad slots, orientation by view mode with
// handle, rotation and scale, culling, mirrored winding and tweening.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine3d/mesh/sprite.h"
#include "tests/engine3d/mesh/mesh_fixture.h"

namespace {

using SpriteTest = MeshFixture;

TEST_F(SpriteTest, PoolGrowsBy256AndEmptiesWithTheLastSprite) {
  std::vector<std::unique_ptr<Sprite>> sprites;
  sprites.push_back(std::make_unique<Sprite>());
  EXPECT_EQ(sprites[0]->getSlot(), 255);
  ASSERT_NE(Sprite::poolMesh(), nullptr);
  EXPECT_EQ(Sprite::poolMesh()->getMaxVertices(), 1024);
  while (sprites.size() < 257) sprites.push_back(std::make_unique<Sprite>());
  EXPECT_EQ(sprites[255]->getSlot(), 0);
  EXPECT_EQ(sprites[256]->getSlot(), 511);
  EXPECT_EQ(Sprite::poolSlots(), 512);
  EXPECT_EQ(Sprite::poolMesh()->getMaxVertices(), 2048);
  EXPECT_EQ(Sprite::poolMesh()->getMaxTriangles(), 1024);
  EXPECT_EQ(device->meshCount(), 1u); // the old shared mesh was freed
  EXPECT_EQ(sprites[0]->getSlot(), 255);
  // A freed slot is the next one taken; a copy gets its own.
  const int freed = sprites[10]->getSlot();
  sprites[10].reset();
  std::unique_ptr<Entity> copy(sprites[0]->clone());
  EXPECT_EQ(copy->asModel()->asSprite()->getSlot(), freed);
  copy.reset();
  sprites.clear();
  EXPECT_EQ(Sprite::poolSlots(), 0);
  EXPECT_EQ(Sprite::poolMesh(), nullptr);
  EXPECT_EQ(device->meshCount(), 0u);
  Sprite fresh;
  EXPECT_EQ(fresh.getSlot(), 255);
}

TEST_F(SpriteTest, CopiesKeepTheSpriteSettings) {
  Sprite s;
  s.setHandle(0.5f, -0.5f);
  s.setRotation(1);
  s.setScale(2, 3);
  s.setViewMode(Sprite::kUpright);
  s.setAlpha(0.5f);
  std::unique_ptr<Entity> copy(s.clone());
  Sprite* c = copy->asModel()->asSprite();
  EXPECT_EQ(c->getHandleX(), 0.5f);
  EXPECT_EQ(c->getHandleY(), -0.5f);
  EXPECT_EQ(c->getRotation(), 1);
  EXPECT_EQ(c->getScaleY(), 3);
  EXPECT_EQ(c->getViewMode(), Sprite::kUpright);
  EXPECT_TRUE(c->isWorldSpace());
  EXPECT_EQ(c->getModelBrush().getAlpha(), 0.5f);
}

TEST_F(SpriteTest, ViewModesOrientTheQuad) {
  // A camera yawed to look down -x and rolled a quarter turn (i = +y,
  // j = -z, k = -x), and a sprite at (0, 0, 10) scaled by 2.
  Transform cam;
  cam.matrix = rotationMatrix(0, kHalfPi, kHalfPi);
  const Quat none, rolled = quatFromMatrix(rotationZ(kHalfPi));
  struct Case {
    int mode;
    Quat rotation;
    Vector topLeft, topRight;
  } cases[] = {
      // Fixed: the camera's own axes; the entity's rotation and scale are replaced.
      {Sprite::kFixed, none, {0, -1, 9}, {0, 1, 9}},
      {Sprite::kFixed, rolled, {0, -1, 9}, {0, 1, 9}},
      // Free: the entity's matrix, turning with the entity.
      {Sprite::kFree, none, {-2, 2, 10}, {2, 2, 10}},
      {Sprite::kFree, rolled, {-2, -2, 10}, {-2, 2, 10}},
      // Upright: the camera's direction, the sprite's own up; not rolled, unit size.
      {Sprite::kUpright, none, {0, 1, 9}, {0, 1, 11}},
      // Turning about y by the camera's yaw, keeping the entity's matrix.
      {Sprite::kUprightY, none, {0, 2, 8}, {0, 2, 12}},
      // Unknown modes behave as free.
      {9, rolled, {-2, -2, 10}, {-2, 2, 10}},
  };
  for (const Case& c : cases) {
    Sprite s;
    s.setLocalPosition({0, 0, 10});
    s.setLocalRotation(c.rotation);
    s.setLocalScale({2, 2, 2});
    s.setViewMode(c.mode);
    s.beginRender(1);
    Vector corner[4];
    s.corners(cam, corner);
    EXPECT_VEC_NEAR(corner[0], c.topLeft, 1e-5f) << c.mode;
    EXPECT_VEC_NEAR(corner[1], c.topRight, 1e-5f) << c.mode;
  }
}

TEST_F(SpriteTest, HandleRotationAndScaleInTheQuadPlane) {
  Transform cam; // looking down +z, so fixed mode keeps the quad's axes
  Sprite s;
  s.setLocalPosition({5, 5, 5});
  s.setHandle(-1, 1);
  s.beginRender(1);
  Vector corner[4];
  s.corners(cam, corner);
  EXPECT_VEC_NEAR(corner[0], Vector(5, 5, 5), 1e-6f); // top left at the position
  EXPECT_VEC_NEAR(corner[2], Vector(7, 3, 5), 1e-6f);
  s.setHandle(0, 0);
  s.setScale(3, 1);
  s.setRotation(kHalfPi);
  s.beginRender(1);
  s.corners(cam, corner);
  // Scaled along the quad's x first, then turned +x toward +y.
  EXPECT_VEC_NEAR(corner[1], Vector(4, 8, 5), 1e-5f);
}

TEST_F(SpriteTest, DrawsItsSlotUnlessCulledAndWindsMirroredPasses) {
  Sprite s;
  s.setLocalPosition({0, 0, 10});
  world->add(&s);
  ASSERT_EQ(renderFrame().size(), 1u);
  DeviceMesh* shared = Sprite::poolMesh();
  const DeviceVertex* v = shared->vertices() + 4 * s.getSlot();
  EXPECT_VEC_NEAR(Vector(v[0].x, v[0].y, v[0].z), Vector(-1, 1, 10), 1e-6f);
  EXPECT_EQ(v[2].color, 0xFFFFFFFFu);
  EXPECT_EQ(v[2].u0, 1);
  EXPECT_EQ(v[2].v1, 1);
  const uint16_t* idx = shared->indices() + 6 * s.getSlot();
  EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

  RenderContext mirrored;
  mirrored.worldFrustum.setTransformed(camera.getFrustum(), Transform());
  mirrored.mirrored = true;
  s.render(mirrored);
  EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
  s.flushQueue(*scene, Model::kOpaque);

  s.setLocalPosition({0, 0, -10}); // behind the camera
  EXPECT_TRUE(renderFrame().empty());
  world->remove(&s);
}

TEST_F(SpriteTest, TweenMovesRotationAndScaleFromTheCapture) {
  Sprite s;
  s.setRotation(0);
  s.setScale(1, 1);
  s.capture();
  s.setRotation(1);
  s.setScale(3, 5);
  Transform cam;
  s.beginRender(0.5f);
  Vector corner[4];
  s.corners(cam, corner);
  // Half way: rotation 0.5, scale (2, 3); corner 1 is (2, 3) turned by 0.5.
  const Vector expect = rotationZ(0.5f).apply({2, 3, 0});
  EXPECT_VEC_NEAR(corner[1], expect, 1e-5f);
  s.setAlpha(0);
  EXPECT_FALSE(s.beginRender(1));
}

} // namespace
