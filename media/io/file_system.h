// The file system as the file commands see it: current directory, directories
// made and removed, files copied, deleted, sized and typed, and the open
// directory listings, which it owns. The platform runtime opens one for the
// file module. Every path is a program's path (see resolveProgramPath).
#pragma once

#include <memory>
#include <string>

#include "runtime/core/handle_set.h"
#include "runtime/core/platform_runtime.h"

namespace platform {
class DirectoryListing;
}

// One directory listing: the entry to hand out next, until it is exhausted.
class Dir {
public:
  Dir(std::unique_ptr<platform::DirectoryListing> listing, std::string first);
  ~Dir();
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  // The next entry's name; the empty text once the listing is exhausted.
  std::string nextFile();

private:
  std::unique_ptr<platform::DirectoryListing> listing_; // null once exhausted
  std::string current_;
};

class FileSystem final : public PlatformObject {
public:
  // Each true on success.
  bool createDir(const std::string& dir);
  bool deleteDir(const std::string& dir); // only an empty one
  bool deleteFile(const std::string& file);
  bool copyFile(const std::string& from, const std::string& to); // overwrites
  bool setCurrentDir(const std::string& dir);

  // Ends in "/"; the empty text when the system cannot tell.
  std::string getCurrentDir();
  // The size's low 32 bits; 0 for a directory or a missing file.
  int getFileSize(const std::string& file);
  // 0 nothing under the name, 1 a file, 2 a directory.
  int getFileType(const std::string& file);

  // A listing of the directory (an empty name is the root); null when it
  // cannot be listed.
  Dir* openDir(const std::string& dir);
  // The listing itself when it is open here, else null.
  Dir* verifyDir(const Dir* dir) const { return dirs_.find(dir); }
  void closeDir(const Dir* dir) { dirs_.destroy(dir); }

private:
  HandleSet<Dir> dirs_; // closed with the file system
};

// The file system of the platform runtime, one at a time; the file module
// closes it before the runtime goes. Closing ignores any object but the open one.
FileSystem* openFileSystem(PlatformRuntime& platform, int flags);
void closeFileSystem(PlatformRuntime& platform, FileSystem* fileSystem);
