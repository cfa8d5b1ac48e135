// Cameras, projection, picking and collisions through the commands.
#include "tests/commands3d/commands3d_fixture.h"

namespace {

class Picking : public commands3d_test::Commands3DTest {
protected:
  // A camera at the origin looking along +z with a 640 x 480 viewport.
  int camera() {
    // Parent 0 leaves the camera at the top level, so its local position is its world position.
    int cam = call<int(int)>("CreateCamera", 0);
    call<void(int, int, int, int, int)>("CameraViewport", cam, 0, 0, 640, 480);
    return cam;
  }
  // CameraProject returns nothing itself. Its result is kept for the three Projected commands,
  // which must be read before the next projection replaces it.
  Vector projected(int cam, float x, float y, float z) {
    call<void(int, float, float, float)>("CameraProject", cam, x, y, z);
    return {call<float()>("ProjectedX"), call<float()>("ProjectedY"), call<float()>("ProjectedZ")};
  }
  // The direction carries the length: the pick runs from the point to the point plus (dx, dy, dz),
  // and PickedTime is the fraction of that way. With radius 0 it is a thin line.
  int linePick(float x, float y, float z, float dx, float dy, float dz, float radius = 0) {
    return call<int(float, float, float, float, float, float, float)>("LinePick", x, y, z, dx, dy, dz,
                                                                      radius);
  }
  Vector picked() { return {call<float()>("PickedX"), call<float()>("PickedY"), call<float()>("PickedZ")}; }
  // The last argument makes the entity an obscurer too, which EntityVisible depends on. The tests
  // here use mode 2 and read back a surface and a triangle.
  void pickMode(int e, int mode) { call<void(int, int, int)>("EntityPickMode", e, mode, 1); }
};

TEST_F(Picking, CameraTakesTheBufferViewportAndProjects) {
  int cam = call<int(int)>("CreateCamera", 0);
  // A new camera covers the whole buffer, so a point straight ahead lands in its centre. (32, 24)
  // is the centre of a 64 x 48 buffer.
  EXPECT_TRUE(projected(cam, 0, 0, 10).nearlyEquals({32, 24, 1}));
  call<void(int, int, int, int, int)>("CameraViewport", cam, 0, 0, 640, 480);
  EXPECT_TRUE(projected(cam, 0, 0, 10).nearlyEquals({320, 240, 1}));
  EXPECT_TRUE(projected(cam, 0, 0, -10).nearlyEquals({0, 0, 0}));
  // 1001 is just past the camera's far range of 1000. A point out of range gives zeros, as one
  // behind the camera does.
  EXPECT_TRUE(projected(cam, 0, 0, 1001).nearlyEquals({0, 0, 0}));
  // Relative to the viewport: moving it changes nothing.
  call<void(int, int, int, int, int)>("CameraViewport", cam, 100, 100, 640, 480);
  // A point 10 to the side at depth 10 lies half a viewport width from the centre: 320 + 320 * 10
  // / 10 = 640. The viewport's own offset of 100 is not added.
  EXPECT_TRUE(projected(cam, 10, 0, 10).nearlyEquals({640, 240, 1}));
}

TEST_F(Picking, InViewAndVisible) {
  int cam = camera();
  int behind = pivot();
  position(behind, 0, 0, -5);
  EXPECT_EQ(call<int(int, int)>("EntityInView", behind, cam), 0);
  int big = cube();
  // The cube reaches 1 unit from its centre, so scaled by 10 it encloses the camera, which must
  // still count as in view.
  call<void(int, float, float, float)>("ScaleMesh", big, 10, 10, 10);
  EXPECT_EQ(call<int(int, int)>("EntityInView", big, cam), 1);
  // A pickable obscurer between two pivots hides one from the other.
  int a = pivot(), b = pivot(), wall = cube();
  // x = 20 keeps the pair clear of the big cube, which reaches only to 10.
  position(a, 20, 0, -5);
  position(b, 20, 0, 5);
  position(wall, 20, 0, 0);
  // Until it is given a pick mode the wall hides nothing, although it stands right between the
  // two.
  EXPECT_EQ(call<int(int, int)>("EntityVisible", a, b), 1);
  pickMode(wall, 2);
  EXPECT_EQ(call<int(int, int)>("EntityVisible", a, b), 0);
}

TEST_F(Picking, LineEntityAndCameraPicks) {
  int target = cube();
  position(target, 0, 0, 5);
  pickMode(target, 2);
  EXPECT_EQ(linePick(0, 0, 0, 0, 0, 10), target);
  EXPECT_TRUE(picked().nearlyEquals({0, 0, 4}));
  EXPECT_NEAR(call<float()>("PickedNZ"), -1, 1e-5f);
  EXPECT_NEAR(call<float()>("PickedTime"), 0.4f, 1e-5f);
  EXPECT_EQ(call<int()>("PickedEntity"), target);
  EXPECT_EQ(call<int()>("PickedSurface"), call<int(int, int)>("GetSurface", target, 1));
  // A cube has 12 triangles, counted from 0.
  EXPECT_LT(call<int()>("PickedTriangle"), 12);

  int cam = camera();
  EXPECT_EQ(call<int(int, float, float)>("CameraPick", cam, 320, 240), target);
  // A camera pick runs to the far range of 1000, so the same face at z = 4 now gives 4 / 1000.
  EXPECT_NEAR(call<float()>("PickedTime"), 4.0f / 1000, 1e-5f);
  // The ray through the corner is already 4 units to the side at depth 4, well outside the cube.
  EXPECT_EQ(call<int(int, float, float)>("CameraPick", cam, 0, 0), 0);

  int eye = pivot();
  position(eye, 0, 0, 10);
  // The eye is past the cube and looks along +z, away from it. A negative range picks backwards.
  EXPECT_EQ(call<int(int, float)>("EntityPick", eye, 10), 0);
  EXPECT_EQ(call<int(int, float)>("EntityPick", eye, -10), target); // behind it

  // A miss leaves nothing of the last hit behind.
  EXPECT_EQ(linePick(0, 5, 0, 0, 0, 10), 0);
  EXPECT_EQ(call<int()>("PickedEntity"), 0);
  EXPECT_EQ(call<int()>("PickedSurface"), 0);
  // The value after a miss is 65535 and not 0, since 0 is a valid triangle index.
  EXPECT_EQ(call<int()>("PickedTriangle"), 65535);
}

// A floor quad of two triangles, as a level's floor is made: a straight-down
// pick on the diagonal they share, on an outer edge or at a corner finds the
// floor there, with the entity at the origin and moved.
TEST_F(Picking, StraightDownPicksOnSharedAndOuterEdgesHitTheFloor) {
  // The sizes and the fractions below are chosen to give whole coordinates: s = 0.125 gives 91 +
  // 12 = 103 and t = 0.125 gives -36 + 22 = -14. The points therefore lie exactly on the edges,
  // with no rounding to push them off.
  const float x0 = 91, z0 = -36, w = 96, d = 176, y = 228; // quad x0..x0+w, z0..z0+d at height y
  int floor = call<int(int)>("CreateMesh", 0);
  int surface = call<int(int, int)>("CreateSurface", floor, 0);
  const auto vertex = [&](float x, float z) {
    return call<int(int, float, float, float, float, float, float)>("AddVertex", surface, x, y, z, 0, 0, 1);
  };
  const int v00 = vertex(x0, z0), v10 = vertex(x0 + w, z0), v11 = vertex(x0 + w, z0 + d), v01 = vertex(x0, z0 + d);
  call<int(int, int, int, int)>("AddTriangle", surface, v00, v01, v11); // both face up, sharing v00-v11
  call<int(int, int, int, int)>("AddTriangle", surface, v00, v11, v10);
  pickMode(floor, 2);
  struct Point {
    const char* where;
    float s, t; // x0 + w s, z0 + d t
  };
  const Point points[] = {{"diagonal", 0.5f, 0.5f},   {"diagonal", 0.125f, 0.125f}, {"diagonal", 0.9375f, 0.9375f},
                          {"corner", 0, 0},          {"corner", 1, 1},             {"corner", 1, 0},
                          {"corner", 0, 1},          {"outer edge", 0.5f, 0},      {"outer edge", 1, 0.25f},
                          {"outer edge", 0.75f, 1},  {"outer edge", 0, 0.5f}};
  // The moved case repeats the picks with the entity away from the origin, where its local and
  // world coordinates differ.
  for (const Vector moved : {Vector(0, 0, 0), Vector(-1300, 17, 828)}) {
    position(floor, moved.x, moved.y, moved.z);
    for (const Point& p : points) {
      const Vector target{x0 + w * p.s + moved.x, y + moved.y, z0 + d * p.t + moved.z};
      SCOPED_TRACE(testing::Message() << p.where << " (" << p.s << ", " << p.t << "), moved by " << moved.x);
      // The line starts 64 above the floor and runs 128 down, so the hit is halfway and neither
      // end touches the floor.
      EXPECT_EQ(linePick(target.x, target.y + 64, target.z, 0, -128, 0), floor);
      EXPECT_TRUE(picked().nearlyEquals(target));
      EXPECT_NEAR(call<float()>("PickedNY"), 1, 1e-6f);
    }
  }
}

class Collisions : public Picking {
protected:
  // Collisions are worked out here, not when an entity is moved, so a contact can be read only
  // after an update.
  void update() { call<void(float)>("UpdateWorld", 1); }
  int count(int e) { return call<int(int)>("CountCollisions", e); }
};

TEST_F(Collisions, SphereStopsAtACubeAndReportsTheContact) {
  int ball = pivot(), wall = cube();
  call<void(int, int, int)>("EntityType", ball, 1, 0);
  call<void(int, int, int)>("EntityType", wall, 2, 0);
  call<void(int, float)>("EntityRadius", ball, 1);
  call<void(int, int, int, int)>("Collisions", 1, 2, 2, 1); // polygons, stop
  position(wall, 0, 0, 10);
  // This update settles the starting positions. The next one then sweeps the ball from 0 to 20,
  // through the wall. Without it there would be no earlier position to sweep from.
  update();
  position(ball, 0, 0, 20);
  update();
  EXPECT_EQ(count(ball), 1);
  EXPECT_EQ(call<int(int)>("GetEntityType", wall), 2);
  EXPECT_NEAR(entityZ(ball), 8, 1e-3f); // the sphere touches the face at z = 9
  EXPECT_EQ(call<int(int, int)>("CollisionEntity", ball, 1), wall);
  EXPECT_NEAR(call<float(int, int)>("CollisionNZ", ball, 1), -1, 1e-5f);
  // The contact point lies on the face, one radius ahead of the ball's centre at 8.
  EXPECT_NEAR(call<float(int, int)>("CollisionZ", ball, 1), 9, 1e-3f);
  EXPECT_EQ(call<int(int, int)>("CollisionSurface", ball, 1), call<int(int, int)>("GetSurface", wall, 1));
  EXPECT_LT(call<int(int, int)>("CollisionTriangle", ball, 1), 12);
  EXPECT_EQ(call<int(int, int)>("EntityCollided", ball, 2), wall);
  EXPECT_EQ(call<int(int, int)>("EntityCollided", ball, 3), 0);
  // Contacts are counted from 1, and with a single one recorded, index 2 is already out of range.
  expectError([&] { call<float(int, int)>("CollisionX", ball, 2); }, "Collision index out of range");

  // The collided entity freed: its record is passed over, never read through.
  call<void(int)>("FreeEntity", wall);
  EXPECT_EQ(call<int(int, int)>("EntityCollided", ball, 2), 0);
  update();
  // The next update drops the old contact from the count.
  EXPECT_EQ(count(ball), 0);
}

TEST_F(Collisions, TypeChangeOfAHiddenObjectKeepsItHidden) {
  int wall = cube(), ball = pivot();
  call<void(int, int, int)>("EntityType", ball, 1, 0);
  call<void(int, int, int, int)>("Collisions", 1, 2, 2, 1);
  call<void(int)>("HideEntity", wall);
  // The type is set while the wall is hidden. This must not bring it back among the objects that
  // collide.
  call<void(int, int, int)>("EntityType", wall, 2, 0);
  EXPECT_EQ(call<int(int)>("GetEntityType", wall), 2);
  position(ball, 0, 0, -5);
  update();
  // The ball passes from -5 to 5, straight through the wall at the origin, so only its being
  // hidden explains the missing contact.
  position(ball, 0, 0, 5);
  update();
  EXPECT_EQ(count(ball), 0); // still hidden
  call<void(int)>("ShowEntity", wall);
  // The same way back, now with the wall shown, does make contact. This proves that the type given
  // while hidden was kept.
  position(ball, 0, 0, -5);
  update();
  EXPECT_EQ(count(ball), 1);
}

} // namespace
