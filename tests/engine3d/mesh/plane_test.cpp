// Planes: the visible grid built per camera pass, the cases that draw
// nothing, the shared record, and swept spheres against the plane.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine3d/mesh/plane_model.h"
#include "tests/engine3d/mesh/mesh_fixture.h"

namespace {

// Poses the fixture's camera, draws one frame, then reads back what the plane wrote into its own
// device mesh. The built counts describe the latest pass, so they and the vertices are read only
// after renderFrame. The collision table at the end skips the fixture and calls collide with a
// transform, since swept spheres need no rendered grid.
class PlaneTest : public MeshFixture {
protected:
  // Positive pitch tips the view down: at kHalfPi the camera's +z points along world -y and its up
  // along world +z.
  void place(const Vector& position, float pitch) {
    camera.setLocalPosition(position);
    camera.setLocalRotation(quatFromMatrix(rotationX(pitch)));
  }
};

TEST_F(PlaneTest, LookingStraightDownGivesOneProjectedQuad) {
  PlaneModel plane(1);
  ASSERT_NE(plane.getDeviceMesh(), nullptr);
  // One segment reserves a fan over a five-sided polygon, 5 vertices and 3 triangles; the square
  // view below fills only 4 and 2 of them.
  EXPECT_EQ(plane.getDeviceMesh()->getMaxVertices(), 5);
  EXPECT_EQ(plane.getDeviceMesh()->getMaxTriangles(), 3);
  world->add(&plane);
  place({0, 10, 0}, kHalfPi); // 90 degrees across: sees 10 units each way
  ASSERT_EQ(renderFrame().size(), 1u);
  EXPECT_EQ(fake.draws[0].triangleCount, 2);
  ASSERT_EQ(plane.builtVertices(), 4);
  const DeviceVertex* v = plane.getDeviceMesh()->vertices();
  // Starts at the view's top left, which is +z because the camera's up points there, then runs
  // clockwise as the camera sees it.
  const Vector expected[4] = {{-10, 0, 10}, {10, 0, 10}, {10, 0, -10}, {-10, 0, -10}};
  for (int n = 0; n < 4; ++n) {
    EXPECT_VEC_NEAR(Vector(v[n].x, v[n].y, v[n].z), expected[n], 1e-3f) << n;
    EXPECT_EQ(v[n].ny, 1);
    EXPECT_EQ(v[n].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v[n].u1, v[n].x); // textures follow x and z
    EXPECT_FLOAT_EQ(v[n].v0, v[n].z);
  }
  // The fan faces up, towards the camera.
  const uint16_t* t = plane.getDeviceMesh()->indices();
  for (int k = 0; k < 2; ++k) {
    auto at = [&](int c) { return Vector(v[t[3 * k + c]].x, v[t[3 * k + c]].y, v[t[3 * k + c]].z); };
    // For corners 0, 1, 2 the edges are (20, 0, 0) and (20, 0, -20), whose cross product has y =
    // 400.
    EXPECT_GT(at(1).sub(at(0)).cross(at(2).sub(at(0))).y, 0);
  }
  world->remove(&plane);
}

TEST_F(PlaneTest, NothingWhenTheCameraLooksUpOrIsNotAbove) {
  PlaneModel plane(4);
  world->add(&plane);
  struct Case {
    Vector position;
    // Looking up from above, then looking down from exactly on the plane and from below it; height
    // zero already counts as not above.
    float pitch;
  } cases[] = {{{0, 10, 0}, -kHalfPi}, {{0, 0, 0}, kHalfPi}, {{0, -5, 0}, kHalfPi}};
  for (const Case& c : cases) {
    place(c.position, c.pitch);
    EXPECT_TRUE(renderFrame().empty()) << c.position.y;
    EXPECT_EQ(plane.builtVertices(), 0);
  }
  // A plane moved below the camera is seen again: the frustum is carried into its space.
  plane.setLocalPosition({0, -20, 0});
  // The camera still stands at y = -5 looking down from the last case, now 15 units above the
  // plane.
  EXPECT_EQ(renderFrame().size(), 1u);
  world->remove(&plane);
}

TEST_F(PlaneTest, TowardsTheHorizonTheGridIsClippedOnThePlane) {
  for (int segments : {4, 20}) {
    PlaneModel plane(segments);
    world->add(&plane);
    // The view reaches 45 degrees above its axis and the pitch is only about 11, so its upper part
    // passes the horizon and the ground must be cut at the far end.
    place({3, 2, 1}, 0.2f); // looking ahead, slightly down
    ASSERT_EQ(renderFrame().size(), 1u) << segments;
    const int n = plane.builtVertices();
    EXPECT_GT(n, 3);
    // At most five vertices per grid cell: 80 for 4 segments, 2000 for 20.
    EXPECT_LE(n, 5 * segments * segments);
    const DeviceVertex* v = plane.getDeviceMesh()->vertices();
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(v[i].y, 0);
      EXPECT_GT(v[i].z, 1); // in front of the camera, no farther than a far corner
      EXPECT_LT(Vector(v[i].x, v[i].y, v[i].z).distance({3, 2, 1}), 1000 * std::sqrt(3.0f));
    }
    const uint16_t* t = plane.getDeviceMesh()->indices();
    for (int i = 0; i < 3 * plane.builtTriangles(); ++i) EXPECT_LT(t[i], n);
    world->remove(&plane);
  }
}

TEST_F(PlaneTest, CopiesShareTheRecordAndTheLastFreesTheMesh) {
  auto plane = std::make_unique<PlaneModel>(2);
  std::unique_ptr<Entity> copy(plane->clone());
  EXPECT_EQ(plane->recordUseCount(), 2);
  EXPECT_EQ(copy->asModel()->asPlaneModel()->getDeviceMesh(), plane->getDeviceMesh());
  EXPECT_EQ(device->meshCount(), 1u);
  plane.reset();
  EXPECT_EQ(device->meshCount(), 1u);
  copy.reset();
  EXPECT_EQ(device->meshCount(), 0u);
}

TEST(PlaneCollision, SpheresMeetThePlaneFromAbove) {
  Transform flat, upright, stretched;
  upright.matrix = rotationX(kHalfPi); // the plane's y axis becomes world +z
  // Halves heights in plane space while the radius stays 1: 2.5 - 5t = 1 gives t = 0.3, where the
  // flat plane has 5 - 10t = 1 and t = 0.4.
  stretched.matrix = {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}};
  struct Case {
    const char* what;
    Transform plane;
    LineSegment move;
    // The time already in the collision record; a hit must come no later than this to replace it.
    float before;
    // A start at height 0.5 is a miss because 0.5 - 10t = 1 puts the contact at t = -0.05, before
    // the move begins.
    bool hit;
    float time;
    Vector normal;
  } cases[] = {
      {"dropping through", flat, {{0, 5, 0}, {0, -10, 0}}, 1, true, 0.4f, {0, 1, 0}},
      {"equal time counts", flat, {{0, 5, 0}, {0, -10, 0}}, 0.4f, true, 0.4f, {0, 1, 0}},
      {"later than the record", flat, {{0, 5, 0}, {0, -10, 0}}, 0.3f, false, 0, {}},
      {"parallel", flat, {{0, 5, 0}, {10, 0, 0}}, 1, false, 0, {}},
      {"rising", flat, {{0, 5, 0}, {0, 10, 0}}, 1, false, 0, {}},
      {"starting within the radius", flat, {{0, 0.5f, 0}, {0, -10, 0}}, 1, false, 0, {}},
      {"turned plane", upright, {{0, 0, 5}, {0, 0, -10}}, 1, true, 0.4f, {0, 0, 1}},
      {"radius in plane space", stretched, {{0, 5, 0}, {0, -10, 0}}, 1, true, 0.3f, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    PlaneModel plane(1);
    Collision col;
    col.time = c.before;
    EXPECT_EQ(plane.collide(c.move, 1, col, c.plane), c.hit) << c.what;
    // A miss is judged by the return value alone; the time and normal in its row are fillers.
    if (!c.hit) continue;
    EXPECT_NEAR(col.time, c.time, 1e-6f) << c.what;
    EXPECT_VEC_NEAR(col.normal, c.normal, 1e-6f) << c.what;
    EXPECT_EQ(col.triangle, 0xFFFFu);
  }
}

} // namespace
