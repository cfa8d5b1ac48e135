// The mesh collision tree: leaf sizes, split axes, the tested-triangle count,
// hits on a placed mesh, and mesh-against-mesh intersection.
#include <gtest/gtest.h>

#include "engine3d/world/engine_stats.h"
#include "engine3d/mesh/mesh_tree.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

struct MeshData {
  std::vector<Vector> v;
  std::vector<ColliderTriangle> t;
  void tri(const Vector& a, const Vector& b, const Vector& c) {
    int n = int(v.size());
    v.insert(v.end(), {a, b, c});
    t.push_back({nullptr, n, n + 1, n + 2, int(t.size())});
  }
  // A row of small upward-facing triangles along an axis.
  static MeshData row(int count, const Vector& step) {
    MeshData m;
    for (int n = 0; n < count; ++n) {
      Vector o = step.scaled(float(n));
      m.tri(o, o.add({0, 0, 0.5f}), o.add({0.5f, 0, 0}));
    }
    return m;
  }
  // An axis-aligned cube of half size h around c, faces outward.
  static MeshData cube(const Vector& c, float h) {
    MeshData m;
    Box b(c.sub({h, h, h}), c.add({h, h, h}));
    const int faces[6][4] = {{2, 3, 1, 0}, {3, 7, 5, 1}, {7, 6, 4, 5}, {6, 2, 0, 4}, {6, 7, 3, 2}, {0, 1, 5, 4}};
    for (const auto& f : faces) {
      m.tri(b.corner(f[0]), b.corner(f[1]), b.corner(f[2]));
      m.tri(b.corner(f[0]), b.corner(f[2]), b.corner(f[3]));
    }
    return m;
  }
};

TEST(MeshTree, LeavesHoldSixteenAndSplitsHalve) {
  MeshData m16 = MeshData::row(16, {1, 0, 0});
  MeshCollider c16(m16.v, m16.t);
  EXPECT_EQ(c16.getLeaves().size(), 1u);
  MeshData m17 = MeshData::row(17, {1, 0, 0});
  MeshCollider c17(m17.v, m17.t);
  ASSERT_EQ(c17.getLeaves().size(), 2u);
  EXPECT_EQ(c17.getLeaves()[0]->triangles.size(), 8u);
  EXPECT_EQ(c17.getLeaves()[1]->triangles.size(), 9u);
  MeshCollider empty({}, {});
  EXPECT_EQ(empty.getLeaves().size(), 1u);
  Collision c;
  EXPECT_FALSE(empty.collide({{0, 1, 0}, {0, -2, 0}}, 0, c, Transform()));
}

TEST(MeshTree, SplitAxisIsTheLargestExtentTiesToYThenZ) {
  struct Case { const char* name; MeshData m; float Vector::*axis; };
  MeshData square; // equal x and y extents
  MeshData xz;     // equal x and z extents larger than y
  for (int n = 0; n < 17; ++n) {
    float f = float(n);
    square.tri({f, f, 0}, {f + 0.1f, f, 0}, {f, f + 0.1f, 0});
    xz.tri({f, 0, f}, {f, 0.1f, f + 0.1f}, {f + 0.1f, 0, f});
  }
  Case cases[] = {{"long along x", MeshData::row(17, {1, 0, 0}), &Vector::x},
                  {"x equals y", square, &Vector::y},
                  {"x equals z", xz, &Vector::z}};
  for (Case& c : cases) {
    MeshCollider col(c.m.v, c.m.t);
    const ColliderNode* left = col.getRoot()->left.get();
    const ColliderNode* right = col.getRoot()->right.get();
    ASSERT_TRUE(left && right) << c.name;
    EXPECT_LE(left->box.max.*c.axis, right->box.min.*c.axis + 0.11f) << c.name;
    EXPECT_LT(left->box.min.*c.axis, right->box.min.*c.axis) << c.name;
  }
}

TEST(MeshTree, SweepsMissingTheBoxTestNothing) {
  MeshData m = MeshData::row(40, {1, 0, 0});
  MeshCollider col(m.v, m.t);
  engineStats[kStatCollisionTriangles] = 0;
  Collision c;
  EXPECT_FALSE(col.collide({{0, 10, 0}, {0, 1, 0}}, 0.5f, c, Transform()));
  EXPECT_EQ(engineStats[kStatCollisionTriangles], 0);
  EXPECT_TRUE(col.collide({{30.1f, 1, 0.1f}, {0, -2, 0}}, 0, c, Transform()));
  EXPECT_GT(engineStats[kStatCollisionTriangles], 0);
  EXPECT_EQ(c.triangle, 30u);
}

TEST(MeshTree, APlacedMeshIsHitWhereItIsDrawn) {
  MeshData m = MeshData::cube({0, 0, 0}, 1);
  for (auto& t : m.t) t.surface = reinterpret_cast<MeshSurface*>(0x40);
  MeshCollider col(m.v, m.t);
  Transform place;
  Matrix r = rotationY(kHalfPi);
  place.matrix = {r.i.scaled(3), r.j.scaled(3), r.k.scaled(3)};
  place.position = {10, 0, 0};
  Collision c;
  ASSERT_TRUE(col.collide({{10, 10, 0}, {0, -10, 0}}, 0, c, place));
  EXPECT_FLOAT_EQ(c.time, 0.7f); // the top at y = 3
  EXPECT_VEC_NEAR(c.normal, Vector(0, 1, 0), 1e-5f);
  EXPECT_EQ(c.surface, reinterpret_cast<MeshSurface*>(0x40));
  EXPECT_LT(c.triangle, 12u);
  Collision side;
  ASSERT_TRUE(col.collide({{0, 0, 0}, {10, 0, 0}}, 1, side, place));
  EXPECT_FLOAT_EQ(side.time, 0.6f); // face at x = 7, sphere of radius 1
}

TEST(MeshTree, MeshesIntersectWhenEdgesCross) {
  MeshData a = MeshData::cube({0, 0, 0}, 1);
  MeshCollider ca(a.v, a.t);
  MeshCollider cb(a.v, a.t);
  Transform half;
  half.position = {1, 0.3f, 0.2f};
  EXPECT_TRUE(ca.intersects(cb, half));
  Transform far;
  far.position = {5, 0, 0};
  EXPECT_FALSE(ca.intersects(cb, far));
  MeshData small = MeshData::cube({0, 0, 0}, 0.25f);
  MeshCollider cs(small.v, small.t);
  EXPECT_FALSE(cs.intersects(ca, Transform())); // wholly inside
}

} // namespace
