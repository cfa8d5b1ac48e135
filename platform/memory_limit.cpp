// The process's memory bound from POSIX.
#include "platform/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

uint64_t processMemoryLimit() {
  // A 32-bit process has 4 GiB of addresses at most; a quarter of it goes to
  // code, libraries, stacks and the system.
  uint64_t limit = sizeof(void*) == 4 ? 3ull << 30 : 1ull << 47;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) limit = std::min(limit, uint64_t(pages) * uint64_t(pageSize));
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    limit = std::min(limit, uint64_t(as.rlim_cur));
  return limit;
}

} // namespace platform
