// Directory listings on opendir and readdir.
#include "platform/system/directory_listing.h"

#include <dirent.h>

namespace platform {

// Wraps a system directory stream; an object exists only when opendir succeeded, so next() and the
// destructor use the handle without a null check.
std::unique_ptr<DirectoryListing> DirectoryListing::open(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return nullptr;
  return std::unique_ptr<DirectoryListing>(new DirectoryListing(d));
}

DirectoryListing::~DirectoryListing() { ::closedir(static_cast<DIR*>(dir_)); }

bool DirectoryListing::next(std::string& name) {
  const dirent* e = ::readdir(static_cast<DIR*>(dir_));
  if (!e) return false;
  // Copied at once, because a later readdir may overwrite the entry.
  name = e->d_name;
  return true;
}

} // namespace platform
