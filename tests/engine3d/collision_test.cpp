// Swept-sphere primitives against hand-worked cases: spheres, triangles,
// edges and corners, boxes; and the rule that only earlier contacts replace
// the recorded one.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine3d/collision.h"
#include "tests/engine3d/geom_expect.h"

namespace {

// A large floor triangle at y = 0 facing up.
const Vector kF0(-100, 0, -100), kF1(-100, 0, 100), kF2(100, 0, 0);

TEST(CollisionSphere, HandWorkedContacts) {
  struct Case {
    const char* name;
    LineSegment sweep;
    float r, R;
    bool hit;
    float time;
    Vector normal;
  };
  Case cases[] = {
      {"head on", {{0, 0, -10}, {0, 0, 20}}, 1, 1, true, 0.4f, {0, 0, -1}},
      {"ray", {{0, 3, 0}, {0, -10, 0}}, 0, 1, true, 0.2f, {0, 1, 0}},
      {"zero length", {{0, 0, -10}, {0, 0, 0}}, 1, 1, false, 1, {}},
      {"starts inside", {{0, 0, 0.5f}, {0, 0, 20}}, 1, 1, false, 1, {}},
      {"misses", {{5, 0, -10}, {0, 0, 20}}, 1, 1, false, 1, {}},
      {"beyond the end", {{0, 0, -10}, {0, 0, 5}}, 1, 1, false, 1, {}},
  };
  for (const Case& c : cases) {
    Collision col;
    EXPECT_EQ(Collision::sphereCollide(col, c.sweep, c.r, {0, 0, 0}, c.R), c.hit) << c.name;
    EXPECT_NEAR(col.time, c.time, 1e-6f) << c.name;
    EXPECT_VEC_NEAR(col.normal, c.normal, 1e-6f);
  }
}

TEST(CollisionSphere, EqualTimeDoesNotReplace) {
  Collision c;
  LineSegment s{{0, 0, -10}, {0, 0, 20}};
  ASSERT_TRUE(Collision::sphereCollide(c, s, 1, {0, 0, 0}, 1));
  EXPECT_FALSE(Collision::sphereCollide(c, s, 1, {0, 0, 0}, 1));
}

TEST(CollisionTriangle, FrontFaceOnlyRaysAndSpheres) {
  Collision c;
  // A ray from below meets the back of the floor.
  EXPECT_FALSE(Collision::triangleCollide(c, {{0, -1, 0}, {0, 2, 0}}, 0, kF0, kF1, kF2));
  EXPECT_TRUE(Collision::triangleCollide(c, {{0, 1, 0}, {0, -2, 0}}, 0, kF0, kF1, kF2));
  EXPECT_FLOAT_EQ(c.time, 0.5f);
  EXPECT_VEC_NEAR(c.normal, Vector(0, 1, 0), 1e-6f);
  // A sphere touches when its centre is one radius above.
  Collision s;
  EXPECT_TRUE(Collision::triangleCollide(s, {{0, 5, 0}, {0, -10, 0}}, 1, kF0, kF1, kF2));
  EXPECT_FLOAT_EQ(s.time, 0.4f);
  EXPECT_EQ(s.surface, nullptr);
  EXPECT_EQ(s.triangle, 0xFFFFu);
  // Equal times replace in the face step.
  s.normal = {9, 9, 9};
  EXPECT_TRUE(Collision::triangleCollide(s, {{0, 5, 0}, {0, -10, 0}}, 1, kF0, kF1, kF2));
  EXPECT_VEC_NEAR(s.normal, Vector(0, 1, 0), 1e-6f);
}

TEST(CollisionTriangle, EdgesAndCorners) {
  // Small triangle in y = 0 with corners (0,0,0), (0,0,1), (1,0,0).
  Vector t0(0, 0, 0), t1(0, 0, 1), t2(1, 0, 0);
  // A sphere sliding down beside the edge x = 0 touches it.
  Collision e;
  ASSERT_TRUE(Collision::triangleCollide(e, {{-0.6f, 2, 0.5f}, {0, -4, 0}}, 1, t0, t1, t2));
  // Centre x = -0.6: contact when the centre is 0.8 above the edge.
  EXPECT_NEAR(e.time, (2 - 0.8f) / 4, 1e-5f);
  EXPECT_VEC_NEAR(e.normal, Vector(-0.6f, 0.8f, 0), 1e-5f);
  // Passing the corner (1,0,0) at a distance slightly below the radius (a
  // sweep parallel to the face would not count: only fronts are hit).
  Collision k;
  LineSegment past{{1.6f, 0.79f, -5}, {0, -0.001f, 10}};
  ASSERT_TRUE(Collision::triangleCollide(k, past, 1, t0, t1, t2));
  Vector centre = past.at(k.time);
  EXPECT_VEC_NEAR(k.normal, centre.sub(t2).normalized(), 1e-5f);
  EXPECT_NEAR(centre.sub(t2).length(), 1, 1e-5f);
  // With radius 0 the edges never count.
  Collision ray;
  EXPECT_FALSE(Collision::triangleCollide(ray, {{-0.1f, 2, 0.5f}, {0, -4, 0}}, 0, t0, t1, t2));
}

// A ray through an edge or a corner that triangles of a mesh share hits one
// of them: no crack opens between neighbours. The mesh is a grid of 2 x 2
// quads, each split along its diagonal; every point lies inside the grid.
TEST(CollisionTriangle, RaysThroughSharedEdgesAndCornersHitOneOfTheTriangles) {
  struct Grid {
    const char* name;
    Vector origin, u, w; // quad corners origin + u i + w j, i and j in 0..2; faces up
  };
  const Grid grids[] = {
      {"floor", {0, 0, 0}, {64, 0, 0}, {0, 0, 64}},
      {"far floor", {-1536, 64, 2048}, {128, 0, 0}, {0, 0, 96}},
      {"narrow floor", {0.1f, -3.3f, 7.7f}, {3, 0, 0}, {0, 0, 7}},
      {"level floor", {-1209, 157, -864}, {56, 0, 0}, {0, 0, 256}},
      {"level floor 2", {91, 228, -36}, {96, 0, 0}, {0, 0, 176}},
      {"slope", {-40, 8, -24}, {32, 8, 0}, {0, 4, 48}},
  };
  struct Point {
    const char* where;
    float s, t; // origin + u s + w t
  };
  const Point points[] = {
      {"diagonal", 0.5f, 0.5f},         {"diagonal", 1.25f, 1.25f},    {"diagonal", 0.375f, 1.375f},
      {"diagonal", 1.8125f, 0.8125f},   {"inner edge", 1, 0.5f},       {"inner edge", 0.5f, 1},
      {"inner edge", 1, 1.75f},         {"inner edge", 1.5f, 1},       {"corner of six", 1, 1},
  };
  const Vector offsets[] = {{0, 50, 0}, {3, 50, -5}, {-7, 20, 11}}; // down onto the point from there
  for (const Grid& g : grids) {
    const auto corner = [&g](int i, int j) { return g.origin.add(g.u.scaled(float(i))).add(g.w.scaled(float(j))); };
    std::vector<std::array<Vector, 3>> triangles;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        triangles.push_back({corner(i, j), corner(i, j + 1), corner(i + 1, j + 1)});
        triangles.push_back({corner(i, j), corner(i + 1, j + 1), corner(i + 1, j)});
      }
    const Vector up = g.w.cross(g.u).normalized();
    for (const Point& pt : points)
      for (const Vector& off : offsets) {
        SCOPED_TRACE(testing::Message() << g.name << ", " << pt.where << " (" << pt.s << ", " << pt.t
                                        << ") from (" << off.x << ", " << off.y << ", " << off.z << ")");
        const Vector target = g.origin.add(g.u.scaled(pt.s)).add(g.w.scaled(pt.t));
        const LineSegment ray{target.add(off), off.scaled(-2)};
        Collision c;
        bool hit = false;
        for (const auto& t : triangles) hit |= Collision::triangleCollide(c, ray, 0, t[0], t[1], t[2]);
        EXPECT_TRUE(hit);
        EXPECT_NEAR(c.time, 0.5f, 1e-5f);
        EXPECT_VEC_NEAR(c.normal, up, 1e-5f);
      }
  }
}

TEST(CollisionBox, FacesEdgesAndInside) {
  Box b({-1, -1, -1}, {1, 1, 1});
  Collision top;
  ASSERT_TRUE(Collision::boxCollide(top, {{0, 6, 0}, {0, -10, 0}}, 1, b));
  EXPECT_FLOAT_EQ(top.time, 0.4f); // centre 1 above the top face
  EXPECT_VEC_NEAR(top.normal, Vector(0, 1, 0), 1e-6f);
  struct Case { LineSegment s; Vector n; };
  for (Case c : {Case{{{-5, 0, 0}, {10, 0, 0}}, {-1, 0, 0}}, Case{{{0, 0, 5}, {0, 0, -10}}, {0, 0, 1}},
                 Case{{{0, -5, 0}, {0, 10, 0}}, {0, -1, 0}}}) {
    Collision col;
    EXPECT_TRUE(Collision::boxCollide(col, c.s, 0, b));
    EXPECT_VEC_NEAR(col.normal, c.n, 1e-6f);
    EXPECT_FLOAT_EQ(col.time, 0.4f);
  }
  // Over the edge between +y and +x.
  Collision edge;
  ASSERT_TRUE(Collision::boxCollide(edge, {{1.6f, 5, 0}, {0, -10, 0}}, 1, b));
  EXPECT_VEC_NEAR(edge.normal, Vector(0.6f, 0.8f, 0), 1e-5f);
  // A sweep that starts inside meets no front face.
  Collision inside;
  EXPECT_FALSE(Collision::boxCollide(inside, {{0, 0, 0}, {5, 0, 0}}, 0, b));
}

TEST(CollisionDegenerate, FacesWithoutAreaNeverHitAndLeaveTheRecord) {
  Collision c;
  Vector a(0, 0, 0), b(1, 0, 0);
  LineSegment s{{0.5f, 2, 0}, {0, -4, 0}};
  EXPECT_FALSE(Collision::triangleCollide(c, s, 1, a, a, b));            // two equal corners
  EXPECT_FALSE(Collision::triangleCollide(c, s, 1, a, b, Vector(2, 0, 0))); // collinear
  EXPECT_FALSE(Collision::edgeCollide(a, a, {0, 1, 0}, {0, 0, 1}, s, 1, c));
  EXPECT_EQ(c.time, 1);
  EXPECT_EQ(c.normal, Vector());
  // A box flat in z keeps its two large faces.
  Collision f;
  EXPECT_TRUE(Collision::boxCollide(f, {{0, 0, -5}, {0, 0, 10}}, 0, Box({-1, -1, 0}, {1, 1, 0})));
  EXPECT_FLOAT_EQ(f.time, 0.5f);
  EXPECT_VEC_NEAR(f.normal, Vector(0, 0, -1), 1e-6f);
}

} // namespace
