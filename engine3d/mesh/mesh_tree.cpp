// Building the box tree over a mesh's triangles, sweeping spheres through it,
// and the mesh-against-mesh intersection test.
#include "engine3d/mesh/mesh_tree.h"

#include <algorithm>

#include "engine3d/world/engine_stats.h"

namespace {

constexpr size_t kLeafSize = 16;

} // namespace

MeshCollider::MeshCollider(const std::vector<Vector>& vertices, const std::vector<ColliderTriangle>& triangles)
    : vertices_(vertices), triangles_(triangles) {
  std::vector<Vector> centroids(triangles_.size());
  std::vector<int> all(triangles_.size());
  for (size_t t = 0; t < triangles_.size(); ++t) {
    const ColliderTriangle& tri = triangles_[t];
    centroids[t] = vertices_[tri.v0].add(vertices_[tri.v1]).add(vertices_[tri.v2]).scaled(0.33333334f);
    all[t] = int(t);
  }
  root_ = buildNode(std::move(all), centroids);
}

Box MeshCollider::triangleBox(int t) const {
  const ColliderTriangle& tri = triangles_[t];
  Box b;
  b.update(vertices_[tri.v0]);
  b.update(vertices_[tri.v1]);
  b.update(vertices_[tri.v2]);
  return b;
}

Box MeshCollider::nodeBox(const std::vector<int>& list) const {
  Box b;
  for (int t : list) {
    const ColliderTriangle& tri = triangles_[t];
    b.update(vertices_[tri.v0]);
    b.update(vertices_[tri.v1]);
    b.update(vertices_[tri.v2]);
  }
  return b;
}

std::unique_ptr<ColliderNode> MeshCollider::buildNode(std::vector<int> list, const std::vector<Vector>& centroids) {
  auto node = std::make_unique<ColliderNode>();
  node->box = nodeBox(list);
  if (list.size() <= kLeafSize) {
    node->triangles = std::move(list);
    leaves_.push_back(node.get());
    return node;
  }
  Vector extent = node->box.max.sub(node->box.min);
  float largest = std::max(extent.x, std::max(extent.y, extent.z));
  // Ties go to y, then z, then x.
  float Vector::*axis = extent.y == largest ? &Vector::y : extent.z == largest ? &Vector::z : &Vector::x;
  std::stable_sort(list.begin(), list.end(),
                   [&](int a, int b) { return centroids[a].*axis < centroids[b].*axis; });
  size_t half = list.size() / 2;
  node->left = buildNode(std::vector<int>(list.begin(), list.begin() + half), centroids);
  node->right = buildNode(std::vector<int>(list.begin() + half, list.end()), centroids);
  return node;
}

bool MeshCollider::collide(const LineSegment& sweep, float radius, Collision& c,
                           const Transform& meshToWorld) const {
  if (!root_) return false;
  Box world;
  world.update(sweep.o);
  world.update(sweep.o.add(sweep.dir));
  Vector grow(radius, radius, radius);
  world.min = world.min.sub(grow);
  world.max = world.max.add(grow);
  Transform toMesh = meshToWorld.inverse();
  Box query = toMesh.applyBox(world);
  return collideNode(query, sweep, radius, meshToWorld, c, root_.get());
}

bool MeshCollider::collideNode(const Box& query, const LineSegment& sweep, float radius,
                               const Transform& meshToWorld, Collision& c, const ColliderNode* node) const {
  if (!node->box.overlaps(query)) return false;
  if (!node->left) {
    engineStats[kStatCollisionTriangles] += float(node->triangles.size());
    bool hit = false;
    for (int t : node->triangles) {
      if (!triangleBox(t).overlaps(query)) continue;
      const ColliderTriangle& tri = triangles_[t];
      Vector a = meshToWorld.apply(vertices_[tri.v0]);
      Vector b = meshToWorld.apply(vertices_[tri.v1]);
      Vector d = meshToWorld.apply(vertices_[tri.v2]);
      if (Collision::triangleCollide(c, sweep, radius, a, b, d)) {
        c.surface = tri.surface;
        c.triangle = uint32_t(tri.index) & 0xFFFF;
        hit = true;
      }
    }
    return hit;
  }
  bool hit = collideNode(query, sweep, radius, meshToWorld, c, node->left.get());
  hit |= collideNode(query, sweep, radius, meshToWorld, c, node->right.get());
  return hit;
}

bool MeshCollider::intersects(const MeshCollider& other, const Transform& toOther) const {
  if (!root_ || !other.root_) return false;
  if (!toOther.applyBox(root_->box).overlaps(other.root_->box)) return false;
  std::vector<Vector> carried; // the current leaf's triangles in the other's space
  for (const ColliderNode* mine : leaves_) {
    Box bounds = toOther.applyBox(mine->box);
    carried.clear();
    for (const ColliderNode* theirs : other.leaves_) {
      if (!theirs->box.overlaps(bounds)) continue;
      if (carried.empty())
        for (int t : mine->triangles) {
          const ColliderTriangle& tri = triangles_[t];
          for (int v : {tri.v0, tri.v1, tri.v2}) carried.push_back(toOther.apply(vertices_[v]));
        }
      for (int t2 : theirs->triangles) {
        const ColliderTriangle& tri = other.triangles_[t2];
        Vector b[3] = {other.vertices_[tri.v0], other.vertices_[tri.v1], other.vertices_[tri.v2]};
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
    float t = -(n.dot(b[k]) + d) / n.dot(e);
    if (!(t >= 0 && t <= 1)) continue;
    Vector x = b[k].add(e.scaled(t));
    if (!planesBuilt) {
      for (int m = 0; m < 3; ++m) edges[m] = edgePlane(a[m], a[(m + 1) % 3], n);
      planesBuilt = true;
    }
    if (edges[0].distance(x) >= 0 && edges[1].distance(x) >= 0 && edges[2].distance(x) >= 0) return true;
  }
  return false;
}
