// MeshCollider: swept-sphere collision and picking against large triangle
// meshes. It copies a mesh's vertex positions and triangles and builds over
// them a tree of axis-aligned boxes, two children to a node, whose leaves hold
// at most 16 triangles. The tree is built when it is first needed (a sweep,
// an intersection test or a look at its nodes), so a mesh that never collides
// never pays for it; it is the same tree whenever it is built. A query carries the box around the sweep into mesh
// space, descends only into overlapping nodes and tests the triangles of the
// leaves it reaches exactly, in world space. The same tree answers whether two
// meshes intersect.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine3d/geom/collision.h"

class MeshSurface;

// One triangle handed to the collider: its surface, three indices into the
// combined vertex list and its index within the surface.
struct ColliderTriangle {
  MeshSurface* surface = nullptr;
  int v0 = 0, v1 = 0, v2 = 0;
  int index = 0;
};

struct ColliderNode {
  Box box;
  std::unique_ptr<ColliderNode> left, right; // both none in a leaf
  std::vector<int> triangles;                // leaves only
};

class MeshCollider {
public:
  MeshCollider(std::vector<Vector> vertices, std::vector<ColliderTriangle> triangles);
  MeshCollider(const MeshCollider&) = delete;
  MeshCollider& operator=(const MeshCollider&) = delete;

  // Sweep in world space against the mesh placed by meshToWorld; on a hit the
  // Collision also names the surface and the triangle.
  bool collide(const LineSegment& sweep, float radius, Collision& c, const Transform& meshToWorld) const;
  // Whether an edge of one mesh passes through a triangle of the other;
  // toOther carries this mesh's space into the other's.
  bool intersects(const MeshCollider& other, const Transform& toOther) const;

  const ColliderNode* getRoot() const { return tree().get(); }
  const std::vector<const ColliderNode*>& getLeaves() const {
    tree();
    return leaves_;
  }
  bool isBuilt() const { return built_; }

private:
  // What the build works with: each triangle's box, and the buffers it sorts
  // (ordered coordinate bits, triangle) pairs in.
  struct SortScratch {
    std::vector<Box> boxes;
    std::vector<std::pair<uint32_t, int>> items, spare;
  };
  // The node over list[first, last), which it reorders.
  // The root, the tree built first if it is not yet.
  const std::unique_ptr<ColliderNode>& tree() const;
  void build() const;
  std::unique_ptr<ColliderNode> buildNode(std::vector<int>& list, size_t first, size_t last,
                                          const std::vector<Vector>& centroids, SortScratch& scratch) const;
  Box nodeBox(const int* first, const int* last, const std::vector<Box>& boxes) const;
  Box triangleBox(int t) const;
  bool collideNode(const Box& query, const LineSegment& sweep, float radius, const Transform& meshToWorld,
                   Collision& c, const ColliderNode* node) const;

  std::vector<Vector> vertices_;
  std::vector<ColliderTriangle> triangles_;
  // Filled by the first use that needs the tree: a function of the triangles
  // alone, so building it leaves every answer of a const query unchanged.
  mutable bool built_ = false;
  mutable std::unique_ptr<ColliderNode> root_;
  mutable std::vector<const ColliderNode*> leaves_; // in build order, depth first, left before right
};

// Whether an edge of triangle b passes through triangle a.
bool trianglesIntersect(const Vector a[3], const Vector b[3]);
