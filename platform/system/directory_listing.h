// The entries of one directory as the system lists them, "." and ".." included,
// in the system's order.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DirectoryListing {
public:
  // Null when the path names no directory that can be read.
  static std::unique_ptr<DirectoryListing> open(const std::string& path);
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // The next entry's name; false once there are no more.
  bool next(std::string& name);

private:
  explicit DirectoryListing(void* dir) : dir_(dir) {}
  void* dir_; // the system's DIR
};

} // namespace platform
