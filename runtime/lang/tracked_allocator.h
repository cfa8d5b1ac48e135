// The tracked allocator: every block the language support takes (string pools,
// object pools, array storage, field arrays) is recorded here, so that the end
// of a run frees all of it at once, whatever the program leaked.
#pragma once

#include <cstddef>

// A block of size bytes (uninitialised, no header), recorded until trackedFree.
void* trackedAlloc(size_t size);
// Frees a block taken from trackedAlloc; null is ignored.
void trackedFree(void* block);

// Forgets every recorded block without freeing it (start of a run).
void forgetTrackedBlocks();
// Frees every recorded block (end of a run).
void freeAllTrackedBlocks();
// How many blocks are recorded.
size_t trackedBlockCount();
