// How much memory this process can hope to hold at once. Commands that make
// many objects from one count (image and texture frames) weigh the whole
// request against it before making any, so that a count no machine can hold
// is refused at once instead of after minutes of work.
#pragma once

#include <cstdint>

namespace platform {

// The smallest of the machine's memory, the process's address-space limit
// (RLIMIT_AS) and what its pointers can reach beside code, stacks and libraries.
uint64_t processMemoryLimit();

} // namespace platform
