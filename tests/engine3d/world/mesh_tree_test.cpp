// The mesh collision tree: leaf sizes, split axes, the tested-triangle count,
// hits on a placed mesh, and mesh-against-mesh intersection.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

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
  // 300 triangles along x in shuffled order, many sharing a centroid.
  static MeshData strip() {
    MeshData m;
    for (int n = 0; n < 300; ++n) {
      const float x = float((n * 37) % 101) * 0.5f;
      m.tri({x, 0, 0}, {x + 1, 0, 0}, {x, 0.25f * float(n % 3), 1});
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

namespace {

// The leaves a build by plain recursion gives: each node stable-sorts its
// triangles by centroid along the box's longest axis (ties to y, then z) and
// halves them.
void referenceLeaves(const MeshData& m, std::vector<int> list, std::vector<std::vector<int>>& out) {
  Box box;
  for (int t : list)
    for (int v : {m.t[size_t(t)].v0, m.t[size_t(t)].v1, m.t[size_t(t)].v2}) box.update(m.v[size_t(v)]);
  if (list.size() <= 16) {
    out.push_back(list);
    return;
  }
  const Vector e = box.max.sub(box.min);
  const float largest = std::max(e.x, std::max(e.y, e.z));
  float Vector::*axis = e.y == largest ? &Vector::y : e.z == largest ? &Vector::z : &Vector::x;
  auto centroid = [&](int t) {
    const ColliderTriangle& c = m.t[size_t(t)];
    return m.v[size_t(c.v0)].add(m.v[size_t(c.v1)]).add(m.v[size_t(c.v2)]).scaled(0.33333334f);
  };
  std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return centroid(a).*axis < centroid(b).*axis; });
  const auto half = list.begin() + ptrdiff_t(list.size() / 2);
  referenceLeaves(m, std::vector<int>(list.begin(), half), out);
  referenceLeaves(m, std::vector<int>(half, list.end()), out);
}

} // namespace

// The tree keeps the stable order: on meshes full of equal centroids (a grid
// of coincident pairs, zeros of both signs, a shuffled strip) every leaf holds
// the triangles, in the order, that the plain recursive build gives.
TEST(MeshTree, LeavesMatchTheStableSortBuild) {
  MeshData grid;
  for (int z = 0; z < 20; ++z)
    for (int x = 0; x < 20; ++x)
      for (int copy = 0; copy < 2; ++copy) {
        const Vector o{float(x % 7), 0, float(z)};
        grid.tri(o, o.add({1, 0, 0}), o.add({0, 0, 1}));
      }
  MeshData zeros;
  for (int n = 0; n < 70; ++n) {
    const float s = n % 2 ? -0.0f : 0.0f;
    zeros.tri({s, float(n % 5), s}, {s, float(n % 5), s}, {s, float(n % 5), s});
  }
  const MeshData strip = MeshData::strip();
  const std::pair<const char*, const MeshData*> meshes[] = {{"grid", &grid}, {"zeros", &zeros}, {"strip", &strip}};
  for (const auto& [name, m] : meshes) {
    SCOPED_TRACE(name);
    MeshCollider tree(m->v, m->t);
    std::vector<int> all(m->t.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    std::vector<std::vector<int>> want;
    referenceLeaves(*m, all, want);
    ASSERT_EQ(tree.getLeaves().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(tree.getLeaves()[i]->triangles, want[i]) << "leaf " << i;
  }
}

namespace {

void expectSameTree(const ColliderNode* a, const ColliderNode* b, const std::string& where) {
  ASSERT_EQ(a == nullptr, b == nullptr) << where;
  if (!a) return;
  EXPECT_EQ(a->box.min, b->box.min) << where;
  EXPECT_EQ(a->box.max, b->box.max) << where;
  EXPECT_EQ(a->triangles, b->triangles) << where;
  expectSameTree(a->left.get(), b->left.get(), where + "L");
  expectSameTree(a->right.get(), b->right.get(), where + "R");
}

} // namespace

// The tree waits for its first use, and whichever use comes first (a sweep,
// an intersection test, a look at its nodes) builds the tree a look at the
// nodes straight after construction gives, answering the sweep alike.
TEST(MeshTree, TheTreeIsBuiltAtItsFirstUseWhicheverItIs) {
  const MeshData strip = MeshData::strip();
  const MeshData cube = MeshData::cube({0, 0, 0}, 1);
  const LineSegment sweep{{20.2f, 3, 0.3f}, {0, -6, 0}};
  struct FirstUse {
    const char* name;
    std::function<void(const MeshCollider&)> use;
  };
  const MeshCollider other(cube.v, cube.t);
  const FirstUse uses[] = {
      {"sweep", [&](const MeshCollider& m) { Collision c; m.collide(sweep, 0.5f, c, Transform()); }},
      {"intersection", [&](const MeshCollider& m) { m.intersects(other, Transform()); }},
      {"root", [](const MeshCollider& m) { m.getRoot(); }},
      {"leaves", [](const MeshCollider& m) { m.getLeaves(); }},
  };
  for (const MeshData* m : {&strip, &cube}) {
    const MeshCollider eager(m->v, m->t);
    eager.getRoot();
    Collision want;
    const bool hit = eager.collide(sweep, 0.5f, want, Transform());
    for (const FirstUse& u : uses) {
      SCOPED_TRACE(u.name);
      const MeshCollider lazy(m->v, m->t);
      EXPECT_FALSE(lazy.isBuilt());
      u.use(lazy);
      ASSERT_TRUE(lazy.isBuilt());
      expectSameTree(lazy.getRoot(), eager.getRoot(), "root");
      EXPECT_EQ(lazy.getLeaves().size(), eager.getLeaves().size());
      Collision got;
      ASSERT_EQ(lazy.collide(sweep, 0.5f, got, Transform()), hit);
      EXPECT_EQ(got.time, want.time);
      EXPECT_EQ(got.triangle, want.triangle);
    }
  }
}
