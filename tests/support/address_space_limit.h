// Makes memory run out on purpose: for its scope, the process's address space
// is limited to what it maps now plus a little, so that larger allocations
// fail as they would on a full machine. The old limit comes back at scope end.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace torva::test {

class AddressSpaceLimit {
public:
  explicit AddressSpaceLimit(uint64_t slackBytes) {
    getrlimit(RLIMIT_AS, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = rlim_t(mappedBytes() + slackBytes);
    active_ = setrlimit(RLIMIT_AS, &lower) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  bool active() const { return active_; }

  // The process's mapped size (the first field of /proc/self/statm, in pages).
  static uint64_t mappedBytes() {
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
  }

private:
  rlimit saved_{};
  bool active_ = false;
};

} // namespace torva::test
