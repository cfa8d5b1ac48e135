// The tracked allocator: a list of the live blocks of the language support.
#include "runtime/tracked_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::vector<void*> trackedBlocks;
} // namespace

void* trackedAlloc(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  try {
    trackedBlocks.push_back(block);
  } catch (...) { // no room to record it: the block goes again
    std::free(block);
    throw;
  }
  return block;
}

void trackedFree(void* block) {
  if (!block) return;
  // Recent blocks are the likeliest to go first.
  auto it = std::find(trackedBlocks.rbegin(), trackedBlocks.rend(), block);
  if (it == trackedBlocks.rend()) return;
  trackedBlocks.erase(std::next(it).base());
  std::free(block);
}

void forgetTrackedBlocks() { trackedBlocks.clear(); }

void freeAllTrackedBlocks() {
  for (void* block : trackedBlocks) std::free(block);
  trackedBlocks.clear();
}

size_t trackedBlockCount() { return trackedBlocks.size(); }
