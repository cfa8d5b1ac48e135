// The working state every terrain render and collision shares: the terrain
// being worked on, the vertex pool, the triangle nodes with their free list,
// the split queue and the list of triangles to draw, the pass's eye and
// frustum in terrain space, and the high-water marks published as engine
// statistics. One terrain operation runs at a time; each sets
// currentTerrain first. The pool and the node blocks only grow, so a steady
// frame allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "content3d/terrain/terrain_data.h"
#include "engine3d/geom/frustum.h"

// One triangle of the current triangulation: bintree index (0 for a node
// split while it still sat in a list), the frustum planes it has yet to be
// tested against and the final bit, its three pool vertices and its three
// neighbours.
struct TerrainNode {
  enum : uint16_t { kPlaneBits = 0x3F, kFinal = 0x80 };

  int32_t index = 0;
  uint16_t flags = 0;
  uint16_t apex = 0, b = 0, c = 0; // vertex pool indices
  TerrainNode* left = nullptr;     // across c-a; also the free-list link
  TerrainNode* right = nullptr;    // across a-b
  TerrainNode* base = nullptr;     // across b-c
  float priority = 0;
};

// Max-heap of nodes on priority.
class TerrainSplitQueue {
public:
  bool empty() const { return heap_.empty(); }
  void clear() { heap_.clear(); }
  void push(TerrainNode* n);
  TerrainNode* pop();
  // The heap's array in its order.
  const std::vector<TerrainNode*>& nodes() const { return heap_; }

private:
  std::vector<TerrainNode*> heap_;
};

struct TerrainWorkingState {
  TerrainData* currentTerrain = nullptr;

  std::vector<TerrainVertex> vertexPool; // its size is the capacity
  int vertexCount = 0;

  TerrainSplitQueue splitQueue;
  std::vector<TerrainNode*> drawnList;
  int liveTriangles = 0;

  Vector eye;
  Frustum frustum; // terrain space

  // Largest vertex and triangle counts of any render since start.
  int mostVertices = 0, mostTriangles = 0;

  // Nodes come from blocks of 64 chained onto the free list.
  TerrainNode* takeNode();
  void giveNode(TerrainNode* n);
  int freeNodeCount() const { return freeCount_; }
  int nodeCapacity() const { return int(blocks_.size()) * kNodeBlock; }

  // Grows the pool to at least this many entries, dropping its contents.
  void reservePool(int capacity);
  // Appends a vertex, growing the pool by half plus 32 when full; its index.
  int addVertex(const TerrainVertex& v);

private:
  static constexpr int kNodeBlock = 64;
  std::vector<std::unique_ptr<TerrainNode[]>> blocks_;
  TerrainNode* free_ = nullptr;
  int freeCount_ = 0;
};

TerrainWorkingState& terrainState();
