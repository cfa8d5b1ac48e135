// Cameras and frusta: derived sizes, lazy rebuilds, culling, mirrored frusta
// and the screen mapping.
#include <gtest/gtest.h>

#include "engine3d/world/camera.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

// Each test starts from a new camera with a 4:3 viewport. The expected heights and pixel positions
// below depend on that ratio.
struct CameraFixture : ::testing::Test {
  Camera cam;
  void SetUp() override { cam.setViewport(0, 0, 640, 480); }
};

TEST_F(CameraFixture, FrustumSizesFollowZoomRangeAndViewport) {
  const Frustum& f = cam.getFrustum();
  // Width at the near plane is 2 * near / zoom = 2 * 1 / 1, and height follows from the viewport:
  // 2 * 480 / 640 = 1.5.
  EXPECT_FLOAT_EQ(cam.getFrustumWidth(), 2.0f);
  EXPECT_FLOAT_EQ(cam.getFrustumHeight(), 1.5f);
  // Point 4 is the top left corner of the far plane: the near half sizes 1 and 0.75 grow by far /
  // near = 1000.
  EXPECT_VEC_NEAR(f.points[4], Vector(-1000, 750, 1000), 1e-3f);
  EXPECT_VEC_NEAR(f.planes[Frustum::kNear].n, Vector(0, 0, 1), 1e-6f);
  // Plane distance is n.p + d and is positive inside, so the near plane at z = 1 has d = -1 and
  // the far plane, facing back, has d = 1000.
  EXPECT_NEAR(f.planes[Frustum::kNear].d, -1, 1e-6f);
  EXPECT_VEC_NEAR(f.planes[Frustum::kFar].n, Vector(0, 0, -1), 1e-6f);
  EXPECT_NEAR(f.planes[Frustum::kFar].d, 1000, 1e-3f);
  // The clear colour has no part in the frustum's shape, so it must not mark it stale. Zoom does,
  // and the rebuild waits for the next getFrustum.
  cam.setClsColor({1, 0, 0});
  EXPECT_TRUE(cam.frustumValid());
  cam.setZoom(2);
  EXPECT_FALSE(cam.frustumValid());
  cam.getFrustum();
  EXPECT_FLOAT_EQ(cam.getFrustumWidth(), 1.0f);
}

TEST_F(CameraFixture, CullingIsConservativeAndInclusive) {
  const Frustum& f = cam.getFrustum();
  Vector onNear(0, 0, 1);
  // A point at distance 0 from a plane counts as inside.
  EXPECT_TRUE(f.cullPoints(&onNear, 1));
  Vector behind(0, 0, -5);
  EXPECT_FALSE(f.cullPoints(&behind, 1));
  // With no points there is nothing that could be visible, so the answer is false.
  EXPECT_FALSE(f.cullPoints(&onNear, 0));
  EXPECT_TRUE(f.cullBox(Box({-1, -1, 5}, {1, 1, 6})));
  // Centre outside to the left, but straddling the left plane.
  EXPECT_TRUE(f.cullBox(Box({-30, -1, 10}, {-9, 1, 11})));
  // The left plane runs along x = -z, so at z = 11 it has only reached x = -11. This box ends at x
  // = -20 and is wholly outside, while the one above reaches x = -9 and crosses the plane.
  EXPECT_FALSE(f.cullBox(Box({-30, -1, 10}, {-20, 1, 11})));
  EXPECT_FALSE(f.cullBox(Box({-1, -1, 1001}, {1, 1, 1002})));
}

TEST_F(CameraFixture, MirroredFrustaStillFaceInward) {
  Transform mirror;
  mirror.matrix = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  mirror.position = {0, 10, 0};
  Frustum m;
  // Negating y reverses the winding of the frustum's points, so normals taken from their order
  // alone would point outward. The eye must still end up on or behind the near plane.
  m.setTransformed(cam.getFrustum(), mirror);
  EXPECT_LE(m.planes[Frustum::kNear].distance(m.points[Frustum::kEye]), 0);
  // The mirror takes y to 10 - y, so this point lands at (0.1, 9.8, 50).
  Vector inside = mirror.apply({0.1f, 0.2f, 50});
  EXPECT_TRUE(m.cullPoints(&inside, 1));
  for (const Plane& p : m.planes) EXPECT_GE(p.distance(inside), 0);
  Vector outside = mirror.apply({0, 0, -50});
  EXPECT_FALSE(m.cullPoints(&outside, 1));
}

TEST_F(CameraFixture, ProjectAndUnprojectAreInverse) {
  float x, y;
  cam.project({0, 0, 10}, x, y);
  EXPECT_FLOAT_EQ(x, 320);
  EXPECT_FLOAT_EQ(y, 240);
  cam.project({1, 0.75f, 1}, x, y); // the top right corner of the near window
  // Screen y runs downward, so the top edge of the near window is row 0.
  EXPECT_FLOAT_EQ(x, 640);
  EXPECT_FLOAT_EQ(y, 0);
  // Unproject returns a point on the far plane, not a unit direction: pixel (160, 360) gives about
  // (-500, -375, 1000).
  Vector d = cam.unproject(160, 360);
  cam.project(d, x, y);
  EXPECT_NEAR(x, 160, 1e-3f);
  EXPECT_NEAR(y, 360, 1e-3f);
  EXPECT_FLOAT_EQ(d.z, 1000);
}

TEST(CameraCopy, ACopyOfACameraIsAPlainObject) {
  Camera c;
  c.setName("eye");
  c.setRadius(3);
  Entity* copy = c.copyTree();
  EXPECT_EQ(copy->asCamera(), nullptr);
  EXPECT_EQ(copy->getName(), "eye");
  EXPECT_EQ(copy->asObject()->getRadius(), 3);
  copy->destroy();
}

} // namespace
