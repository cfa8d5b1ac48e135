// Building the box tree over a mesh's triangles, sweeping spheres through it,
// and the mesh-against-mesh intersection test.
#include "engine3d/mesh/mesh_tree.h"

#include <algorithm>
#include <cstring>

#include "engine3d/world/engine_stats.h"

namespace {

// A node with more triangles than this is split: 17 become leaves of 8 and 9, so in a divided tree
// each leaf holds 8 to 16.
constexpr size_t kLeafSize = 16;

} // namespace

// Nothing is built here; the first call of tree() does that. Corner indices are used unchecked
// from then on, so they must lie within the vertex list, which MeshRep::getCollider ensures by
// leaving out bad triangles.
MeshCollider::MeshCollider(std::vector<Vector> vertices, std::vector<ColliderTriangle> triangles)
    : vertices_(std::move(vertices)), triangles_(std::move(triangles)) {}

// Building also fills the list of leaves, so a method that reads leaves_ must call this first.
const std::unique_ptr<ColliderNode>& MeshCollider::tree() const {
  if (!built_) build();
  return root_;
}

// Centroids and boxes are worked out once and looked up by triangle number, while the list of
// numbers is what the nodes reorder. A mesh without triangles gets a root that is an empty leaf.
void MeshCollider::build() const {
  std::vector<Vector> centroids(triangles_.size());
  std::vector<int> all(triangles_.size());
  for (size_t t = 0; t < triangles_.size(); ++t) {
    const ColliderTriangle& tri = triangles_[t];
    centroids[t] = vertices_[tri.v0].add(vertices_[tri.v1]).add(vertices_[tri.v2]).scaled(0.33333334f);
    all[t] = int(t);
  }
  SortScratch scratch;
  scratch.boxes.resize(triangles_.size());
  for (size_t t = 0; t < triangles_.size(); ++t) scratch.boxes[t] = triangleBox(int(t));
  try {
    root_ = buildNode(all, 0, all.size(), centroids, scratch);
  } catch (...) { // memory ran out part way: no half-built tree stays behind
    // The built flag is still false at this point, so the next call starts over from empty.
    root_.reset();
    leaves_.clear();
    throw;
  }
  built_ = true;
}

Box MeshCollider::triangleBox(int t) const {
  const ColliderTriangle& tri = triangles_[t];
  Box b;
  b.update(vertices_[tri.v0]);
  b.update(vertices_[tri.v1]);
  b.update(vertices_[tri.v2]);
  return b;
}

Box MeshCollider::nodeBox(const int* first, const int* last, const std::vector<Box>& boxes) const {
  Box b;
  for (const int* t = first; t != last; ++t) {
    // Per component, as if the three corners were added one by one.
    const Box& tb = boxes[size_t(*t)];
    for (float Vector::*c : {&Vector::x, &Vector::y, &Vector::z}) {
      if (tb.min.*c < b.min.*c) b.min.*c = tb.min.*c;
      if (tb.max.*c > b.max.*c) b.max.*c = tb.max.*c;
    }
  }
  return b;
}

namespace {

// A float's bits turned so that unsigned order is the float's order; both
// zeros give one key, as they compare equal.
uint32_t orderedBits(float f) {
  f += 0.0f; // -0 becomes +0
  uint32_t u;
  std::memcpy(&u, &f, 4);
  // Negative numbers have all bits inverted, so larger magnitudes sort lower; the others get the
  // top bit set, which puts them above every negative. Thus -1 becomes 0x407FFFFF, 0 becomes
  // 0x80000000 and 1 becomes 0xBF800000.
  return u & 0x80000000u ? ~u : u | 0x80000000u;
}

// Sorts items by key keeping the order of equal keys, as std::stable_sort
// would: byte by byte from the lowest (a pass is skipped when every key has
// the same byte there), or by insertion for short runs.
void stableSortByKey(std::vector<std::pair<uint32_t, int>>& items, std::vector<std::pair<uint32_t, int>>& spare) {
  const size_t n = items.size();
  if (n <= 64) {
    for (size_t i = 1; i < n; ++i) {
      const auto item = items[i];
      size_t j = i;
      // The strict comparison stops at an equal key, which keeps equal items in their order.
      for (; j > 0 && items[j - 1].first > item.first; --j) items[j] = items[j - 1];
      items[j] = item;
    }
    return;
  }
  spare.resize(n);
  for (int shift = 0; shift < 32; shift += 8) {
    // Counts are stored one place up, so after the running sum counts[d] is the first free slot
    // for byte d. For bytes 3, 1, 3 alone, byte 1 starts at slot 0 and byte 3 at slot 1.
    size_t counts[257] = {};
    for (const auto& it : items) ++counts[((it.first >> shift) & 0xFF) + 1];
    if (counts[((items[0].first >> shift) & 0xFF) + 1] == n) continue;
    for (int d = 0; d < 256; ++d) counts[d + 1] += counts[d];
    for (const auto& it : items) spare[counts[(it.first >> shift) & 0xFF]++] = it;
    // After each pass the result is back in items, so a skipped pass needs no copying and the sort
    // ends in the right vector.
    items.swap(spare);
  }
}

} // namespace

// Each node splits its triangles at the median of their centroids along the
// box's longest axis, ties kept in list order.
std::unique_ptr<ColliderNode> MeshCollider::buildNode(std::vector<int>& list, size_t first, size_t last,
                                                      const std::vector<Vector>& centroids,
                                                      SortScratch& scratch) const {
  // The node covers list[first, last) and reorders that range in place, so its children are just
  // the two halves of it.
  auto node = std::make_unique<ColliderNode>();
  node->box = nodeBox(list.data() + first, list.data() + last, scratch.boxes);
  const size_t count = last - first;
  if (count <= kLeafSize) {
    node->triangles.assign(list.begin() + ptrdiff_t(first), list.begin() + ptrdiff_t(last));
    // The tree owns the leaf; this is a plain pointer to it, valid as long as the tree is. Leaves
    // are listed from left to right.
    leaves_.push_back(node.get());
    return node;
  }
  Vector extent = node->box.max.sub(node->box.min);
  float largest = std::max(extent.x, std::max(extent.y, extent.z));
  // Ties go to y, then z, then x.
  float Vector::*axis = extent.y == largest ? &Vector::y : extent.z == largest ? &Vector::z : &Vector::x;
  scratch.items.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const int t = list[first + i];
    scratch.items[i] = {orderedBits(centroids[size_t(t)].*axis), t};
  }
  stableSortByKey(scratch.items, scratch.spare);
  // The order must be written back before the recursion, because the children reuse the same
  // scratch arrays.
  for (size_t i = 0; i < count; ++i) list[first + i] = scratch.items[i].second;
  // Splitting by count rather than by position makes both halves smaller even when all centroids
  // coincide, so the recursion ends. 40 triangles become 20 and 20, then four leaves of 10.
  const size_t half = first + count / 2;
  node->left = buildNode(list, first, half, centroids, scratch);
  node->right = buildNode(list, half, last, centroids, scratch);
  return node;
}

bool MeshCollider::collide(const LineSegment& sweep, float radius, Collision& c,
                           const Transform& meshToWorld) const {
  const ColliderNode* root = tree().get();
  if (!root) return false;
  // The query box encloses the whole sweep: from (0, 0, 0) along (10, 0, 0) with radius 1 it spans
  // (-1, -1, -1) to (11, 1, 1). The radius is added in world space, before the box is carried into
  // mesh space where the tree's boxes are.
  Box world;
  world.update(sweep.o);
  world.update(sweep.o.add(sweep.dir));
  Vector grow(radius, radius, radius);
  world.min = world.min.sub(grow);
  world.max = world.max.add(grow);
  Transform toMesh = meshToWorld.inverse();
  Box query = toMesh.applyBox(world);
  return collideNode(query, sweep, radius, meshToWorld, c, root);
}

bool MeshCollider::collideNode(const Box& query, const LineSegment& sweep, float radius,
                               const Transform& meshToWorld, Collision& c, const ColliderNode* node) const {
  if (!node->box.overlaps(query)) return false;
  // A node has two children or none, so one test tells a leaf.
  if (!node->left) {
    engineStats[kStatCollisionTriangles] += float(node->triangles.size());
    bool hit = false;
    for (int t : node->triangles) {
      // The triangle's own box is tried before its corners are carried into world space. The
      // statistic above counts the whole leaf, including triangles rejected here.
      if (!triangleBox(t).overlaps(query)) continue;
      const ColliderTriangle& tri = triangles_[t];
      Vector a = meshToWorld.apply(vertices_[tri.v0]);
      Vector b = meshToWorld.apply(vertices_[tri.v1]);
      Vector d = meshToWorld.apply(vertices_[tri.v2]);
      if (Collision::triangleCollide(c, sweep, radius, a, b, d)) {
        // Overwritten at each accepted hit, so surface and triangle name the last one
        // triangleCollide accepted.
        c.surface = tri.surface;
        c.triangle = uint32_t(tri.index) & 0xFFFF;
        hit = true;
      }
    }
    return hit;
  }
  bool hit = collideNode(query, sweep, radius, meshToWorld, c, node->left.get());
  // Both sides are searched even after a hit on the left, since the right may hold a triangle that
  // is accepted too.
  hit |= collideNode(query, sweep, radius, meshToWorld, c, node->right.get());
  return hit;
}

bool MeshCollider::intersects(const MeshCollider& other, const Transform& toOther) const {
  // Both trees are requested before the loops because the loops run over the leaf lists these
  // calls fill.
  const ColliderNode* root = tree().get();
  const ColliderNode* otherRoot = other.tree().get();
  if (!root || !otherRoot) return false;
  if (!toOther.applyBox(root->box).overlaps(otherRoot->box)) return false;
  std::vector<Vector> carried; // the current leaf's triangles in the other's space
  for (const ColliderNode* mine : leaves_) {
    Box bounds = toOther.applyBox(mine->box);
    carried.clear();
    for (const ColliderNode* theirs : other.leaves_) {
      if (!theirs->box.overlaps(bounds)) continue;
      // The corners are carried over once per leaf, and only when some leaf of the other mesh
      // overlaps it. Three consecutive points make one triangle.
      if (carried.empty())
        for (int t : mine->triangles) {
          const ColliderTriangle& tri = triangles_[t];
          for (int v : {tri.v0, tri.v1, tri.v2}) carried.push_back(toOther.apply(vertices_[v]));
        }
      for (int t2 : theirs->triangles) {
        const ColliderTriangle& tri = other.triangles_[t2];
        Vector b[3] = {other.vertices_[tri.v0], other.vertices_[tri.v1], other.vertices_[tri.v2]};
        // Each call tests the edges of its second triangle against the face of its first, so both
        // orders are needed to catch either one piercing the other.
        for (size_t n = 0; n < carried.size(); n += 3)
          if (trianglesIntersect(&carried[n], b) || trianglesIntersect(b, &carried[n])) return true;
      }
    }
  }
  return false;
}

bool trianglesIntersect(const Vector a[3], const Vector b[3]) {
  Vector n = a[1].sub(a[0]).cross(a[2].sub(a[0])).normalized();
  float d = -n.dot(a[0]);
  bool planesBuilt = false;
  Plane edges[3];
  for (int k = 0; k < 3; ++k) {
    Vector e = b[(k + 1) % 3].sub(b[k]);
    // The fraction along the edge at which it meets the plane of a: a start 2 above the plane and
    // a change of -4 along the edge give 0.5, its middle.
    float t = -(n.dot(b[k]) + d) / n.dot(e);
    // An edge parallel to the plane divides by zero, and the infinity or NaN fails this test.
    // Triangles lying in one plane therefore do not count as intersecting.
    if (!(t >= 0 && t <= 1)) continue;
    Vector x = b[k].add(e.scaled(t));
    // The edge planes are made at the first crossing, so a pair whose edges all miss the plane
    // does not pay for them.
    if (!planesBuilt) {
      for (int m = 0; m < 3; ++m) edges[m] = edgePlane(a[m], a[(m + 1) % 3], n);
      planesBuilt = true;
    }
    // The crossing point must be on the non-negative side of all three edge planes; a point
    // exactly on an edge counts as a hit.
    if (edges[0].distance(x) >= 0 && edges[1].distance(x) >= 0 && edges[2].distance(x) >= 0) return true;
  }
  return false;
}
