// One frame on OpenGL, headless: a cube, a sprite and a plane drawn through
// the world and the graphics device's scene into the back canvas.
#include <gtest/gtest.h>

#include <memory>

#include "engine3d/world/camera.h"
#include "engine3d/mesh/mesh_primitives.h"
#include "engine3d/mesh/plane_model.h"
#include "engine3d/scene/scene.h"
#include "engine3d/mesh/sprite.h"
#include "engine3d/world/world.h"
#include "media/gfx/canvas.h"
#include "tests/engine3d/scene/scene_fixture.h"

namespace {

using MeshRender = DeviceFixture;

TEST_F(MeshRender, CubeSpriteAndPlaneReachTheBackCanvas) {
  Scene* scene = createScene(*device);
  ASSERT_NE(scene, nullptr);
  Canvas* back = device->getBackCanvas();
  {
    World world(scene);
    Camera camera;
    camera.setViewport(0, 0, back->getWidth(), back->getHeight());
    camera.setClsColor({0, 0, 0});
    world.add(&camera);

    // Left of centre at depth 4 to 6; 90 degrees across, so x -3..-1 at the
    // cube's front covers pixels 8 to 24 of 64.
    auto cube = createCube(Brush());
    cube->setLocalPosition({-2, 0, 5});
    cube->setColor({1, 0, 0});
    cube->setFX(kFxFullBright);
    world.add(cube.get());
    // Right of centre at depth 5: pixels 42 to 54.
    Sprite sprite;
    sprite.setLocalPosition({2.5f, 0, 5});
    sprite.setColor({0, 1, 0});
    sprite.setFX(kFxFullBright);
    world.add(&sprite);
    // The ground two units below, seen in the lower part of the view.
    PlaneModel plane(2);
    plane.setLocalPosition({0, -2, 0});
    plane.setColor({0, 0, 1});
    plane.setFX(kFxFullBright);
    world.add(&plane);

    world.render(1);
    auto rgb = [&](int x, int y) { return back->getPixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(rgb(16, 24), 0xFF0000u);
    EXPECT_EQ(rgb(48, 24), 0x00FF00u);
    EXPECT_EQ(rgb(32, 10), 0x000000u); // above the horizon: the clear colour
    EXPECT_EQ(rgb(32, 45), 0x0000FFu); // the ground
    EXPECT_GT(scene->trianglesDrawn(), 12);
  }
  device->freeScene(scene);
}

} // namespace
