// Swept-sphere queries against a large terrain-like mesh: through the mesh
// collision tree, and against every triangle in turn for comparison.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine3d/mesh/mesh_tree.h"

namespace {

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main() {
  // A 100 x 100 grid of quads with gentle hills: 20,000 triangles.
  const int n = 100;
  std::vector<Vector> v;
  std::vector<ColliderTriangle> t;
  // Vertices go in row by row, x fastest, so (x, z) has index z * (n + 1) + x. The triangle
  // indices below depend on this order.
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x)
      v.push_back({float(x), std::sin(x * 0.3f) * std::cos(z * 0.2f) * 2, float(z)});
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      // The quad's corners: a at (x, z), b one step along x, c one step along z, d both. For x =
      // 2, z = 1 they are 103, 104, 204 and 205.
      int a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      // Both triangles share the diagonal a-d and wind the same way, so they face the same side.
      // The last value is the triangle's own position in t.
      t.push_back({nullptr, a, c, d, int(t.size())});
      t.push_back({nullptr, a, d, b, int(t.size())});
    }

  auto t0 = std::chrono::steady_clock::now();
  MeshCollider tree(v, t);
  auto t1 = std::chrono::steady_clock::now();
  std::printf("mesh collision tree: %zu triangles built in %.2f ms\n", t.size(), seconds(t0, t1) * 1e3);

  // Spheres falling onto the mesh at scattered points.
  const int queries = 20000;
  Transform place;
  int hits = 0;
  t0 = std::chrono::steady_clock::now();
  for (int q = 0; q < queries; ++q) {
    // The remainders keep x within 1.5 to 97.5 and z within 2.5 to 90.5, so every sweep stays over
    // the grid. A sphere starts at height 6 and moves down 10, through hills that lie between -2
    // and 2.
    float x = float((q * 37) % 97) + 1.5f, z = float((q * 53) % 89) + 2.5f;
    Collision c;
    hits += tree.collide({{x, 6, z}, {0.3f, -10, 0.2f}}, 0.5f, c, place);
  }
  t1 = std::chrono::steady_clock::now();
  double treeTime = seconds(t0, t1);
  std::printf("  tree:        %d sweeps, %d hits, %.2f us per sweep\n", queries, hits, treeTime / queries * 1e6);

  // Far fewer sweeps than the tree gets, since each one tests all 20,000 triangles: 200 already
  // make 4 million tests.
  const int bruteQueries = 200;
  int bruteHits = 0;
  t0 = std::chrono::steady_clock::now();
  for (int q = 0; q < bruteQueries; ++q) {
    // The same formula as above, so these are the first 200 of the tree's sweeps.
    float x = float((q * 37) % 97) + 1.5f, z = float((q * 53) % 89) + 2.5f;
    Collision c;
    bool hit = false;
    // The loop does not stop at a hit: each triangle is tested, and c is shared by all tests of
    // one sweep.
    for (const ColliderTriangle& tri : t)
      hit |= Collision::triangleCollide(c, {{x, 6, z}, {0.3f, -10, 0.2f}}, 0.5f, v[tri.v0], v[tri.v1], v[tri.v2]);
    bruteHits += hit;
  }
  t1 = std::chrono::steady_clock::now();
  double bruteTime = seconds(t0, t1);
  // The two runs differ in sweep count, so the factor compares times per sweep, and the hit totals
  // are not directly comparable.
  std::printf("  every triangle: %d sweeps, %d hits, %.2f us per sweep (%.0fx the tree)\n", bruteQueries, bruteHits,
              bruteTime / bruteQueries * 1e6, (bruteTime / bruteQueries) / (treeTime / queries));
  return 0;
}
