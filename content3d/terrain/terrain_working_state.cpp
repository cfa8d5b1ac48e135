// The shared terrain working state: node blocks and their free list, the
// split queue's heap and the vertex pool.
#include "content3d/terrain/terrain_working_state.h"

TerrainWorkingState& terrainState() {
  static TerrainWorkingState state;
  return state;
}

TerrainNode* TerrainWorkingState::takeNode() {
  if (!free_) {
    blocks_.push_back(std::make_unique<TerrainNode[]>(kNodeBlock));
    TerrainNode* block = blocks_.back().get();
    for (int n = 0; n < kNodeBlock; ++n) block[n].left = n + 1 < kNodeBlock ? &block[n + 1] : nullptr;
    free_ = block;
    freeCount_ += kNodeBlock;
  }
  TerrainNode* n = free_;
  free_ = n->left;
  --freeCount_;
  *n = TerrainNode();
  return n;
}

void TerrainWorkingState::giveNode(TerrainNode* n) {
  n->index = 0;
  n->left = free_;
  free_ = n;
  ++freeCount_;
}

void TerrainWorkingState::reservePool(int capacity) {
  if (int(vertexPool.size()) >= capacity) return;
  vertexPool.clear();
  vertexPool.resize(size_t(capacity));
}

int TerrainWorkingState::addVertex(const TerrainVertex& v) {
  if (vertexCount >= int(vertexPool.size())) {
    const size_t capacity = vertexPool.size();
    vertexPool.resize(capacity + capacity / 2 + 32);
  }
  vertexPool[size_t(vertexCount)] = v;
  return vertexCount++;
}

// The sift-up stops at a parent of equal priority; the sift-down takes the
// right child unless its priority is below the left child's.
void TerrainSplitQueue::push(TerrainNode* n) {
  size_t i = heap_.size();
  heap_.push_back(n);
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!(heap_[parent]->priority < n->priority)) break;
    heap_[i] = heap_[parent];
    i = parent;
  }
  heap_[i] = n;
}

TerrainNode* TerrainSplitQueue::pop() {
  TerrainNode* top = heap_.front();
  TerrainNode* last = heap_.back();
  heap_.pop_back();
  const size_t count = heap_.size();
  if (count == 0) return top;
  size_t i = 0;
  for (;;) {
    const size_t left = 2 * i + 1, right = left + 1;
    if (left >= count) break;
    size_t child = left;
    if (right < count && !(heap_[right]->priority < heap_[left]->priority)) child = right;
    if (!(last->priority < heap_[child]->priority)) break;
    heap_[i] = heap_[child];
    i = child;
  }
  heap_[i] = last;
  return top;
}
