// File-system operations and directory listings over std::filesystem and the
// platform's directory listing, on paths resolved the way programs write them.
#include "media/io/file_system.h"

#include <filesystem>
#include <system_error>

#include "platform/system/directory_listing.h"
#include "platform/system/program_path.h"

namespace fs = std::filesystem;

namespace {

// Resolves each program path and then runs one std::filesystem call on it, or walks a directory
// one name at a time. The operations pass an error_code, so a failure of the file system comes
// back as false, 0 or an empty string rather than as an exception. Listings belong to the
// FileSystem's set of Dir objects, and the FileSystem itself is held by the platform runtime
// between openFileSystem and closeFileSystem.
fs::path programPath(const std::string& path) { return fs::path(resolveProgramPath(path)); }

} // namespace

// ---- Listings ---------------------------------------------------------------------

Dir::Dir(std::unique_ptr<platform::DirectoryListing> listing, std::string first)
    : listing_(std::move(listing)), current_(std::move(first)) {}

Dir::~Dir() = default;

// Stays one name ahead: with entries a and b, openDir has already read a; the first call returns a
// and reads b, the second returns b and drops the listing, and later calls return an empty string.
std::string Dir::nextFile() {
  if (!listing_) return {};
  std::string name = std::move(current_);
  if (!listing_->next(current_)) listing_.reset();
  return name;
}

Dir* FileSystem::openDir(const std::string& dir) {
  const std::string path = dir.empty() ? std::string("/") : resolveProgramPath(dir);
  std::unique_ptr<platform::DirectoryListing> listing = platform::DirectoryListing::open(path);
  std::string first;
  // A directory whose listing yields no first name gives null, just like one that cannot be
  // opened.
  if (!listing || !listing->next(first)) return nullptr;
  return dirs_.add(std::make_unique<Dir>(std::move(listing), std::move(first)));
}

// ---- Operations -------------------------------------------------------------------

bool FileSystem::createDir(const std::string& dir) {
  std::error_code ec;
  return fs::create_directory(programPath(dir), ec);
}

bool FileSystem::deleteDir(const std::string& dir) {
  std::error_code ec;
  const fs::path p = programPath(dir);
  // symlink_status does not follow links, so a link to a directory is refused here and left to
  // deleteFile. remove also fails on a directory that is not empty.
  return fs::is_directory(fs::symlink_status(p, ec)) && fs::remove(p, ec);
}

bool FileSystem::deleteFile(const std::string& file) {
  std::error_code ec;
  const fs::path p = programPath(file);
  const fs::file_status st = fs::symlink_status(p, ec);
  return fs::exists(st) && !fs::is_directory(st) && fs::remove(p, ec);
}

bool FileSystem::copyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  return fs::copy_file(programPath(from), programPath(to), fs::copy_options::overwrite_existing, ec);
}

bool FileSystem::setCurrentDir(const std::string& dir) {
  std::error_code ec;
  fs::current_path(programPath(dir), ec);
  return !ec;
}

std::string FileSystem::getCurrentDir() {
  std::error_code ec;
  std::string dir = fs::current_path(ec).string();
  if (ec || dir.empty()) return {};
  // The result ends in a slash so that a name can be appended directly; the root is already "/"
  // and stays as it is.
  if (dir.back() != '/') dir += '/';
  return dir;
}

int FileSystem::getFileSize(const std::string& file) {
  std::error_code ec;
  const fs::path p = programPath(file);
  const fs::file_status st = fs::status(p, ec);
  if (!fs::exists(st) || fs::is_directory(st)) return 0;
  const uintmax_t size = fs::file_size(p, ec);
  // The size is cut to 32 bits, so a file of 3 GiB gives -1073741824.
  return ec ? 0 : static_cast<int>(static_cast<uint32_t>(size));
}

int FileSystem::getFileType(const std::string& file) {
  std::error_code ec;
  const fs::file_status st = fs::status(programPath(file), ec);
  if (!fs::exists(st)) return 0;
  return fs::is_directory(st) ? 2 : 1;
}

// ---- Opening and closing through the platform runtime ---------------------------------

FileSystem* openFileSystem(PlatformRuntime& p, int) {
  // One file system at a time: a second open gives null and leaves the first in place.
  if (p.fileSystem) return nullptr;
  auto fileSystem = std::make_unique<FileSystem>();
  FileSystem* view = fileSystem.get();
  return p.fileSystem.hold(view, std::move(fileSystem));
}

void closeFileSystem(PlatformRuntime& p, FileSystem* f) {
  // Null or an object other than the held one is ignored, so closing twice does no harm.
  if (!f || f != p.fileSystem.get()) return;
  p.fileSystem.reset();
}
