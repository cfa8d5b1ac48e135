// System directories and names on Linux.
#include "platform/system/system_paths.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

// Paths found at run time are cut to their directory by directoryOf and finished by
// withTrailingSlash, which leaves empty text empty, so a failed lookup still reads as unknown.
std::string directoryOf(const std::string& file) {
  std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

} // namespace

std::string withTrailingSlash(const std::string& dir) {
  if (dir.empty() || dir.back() == '/') return dir;
  return dir + "/";
}

std::string executableDirectory() {
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return withTrailingSlash(directoryOf(std::string(buf, static_cast<std::size_t>(n))));
}

std::string tempDirectory() {
  const char* t = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return withTrailingSlash(t && *t ? t : "/tmp");
}

std::string systemLibraryDirectory() {
  // RTLD_NOLOAD only finds a library already loaded, but the handle still holds a reference that
  // dlclose must give back.
  void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!libc) return {};
  std::string dir;
  link_map* map = nullptr;
  if (dlinfo(libc, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
    dir = withTrailingSlash(directoryOf(map->l_name));
  dlclose(libc);
  return dir;
}

std::string systemConfigDirectory() { return "/etc/"; }

std::string operatingSystemName() {
  struct utsname u;
  if (uname(&u) != 0) return {};
  return u.sysname;
}

} // namespace platform
