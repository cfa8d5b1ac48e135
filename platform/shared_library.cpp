// User libraries on dlopen and dlsym.
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <strings.h>

namespace platform {

std::unique_ptr<Library> Library::open(const std::string& name) {
  // The loader reads an empty name (or one cut short by a NUL) as the program
  // itself, which would give the program every function of the process.
  if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  const std::size_t n = name.size();
  if (!h && n >= 4 && !strcasecmp(name.c_str() + n - 4, ".dll")) {
    std::string so = name.substr(0, n - 4) + ".so";
    h = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!h) return nullptr;
  return std::unique_ptr<Library>(new Library(h));
}

Library::~Library() { dlclose(handle_); }

void* Library::function(const std::string& name) {
  auto it = functions_.find(name);
  if (it != functions_.end()) return it->second;
  void* f = dlsym(handle_, name.c_str());
  if (f) functions_.emplace(name, f); // a missing one is looked up again next time
  return f;
}

} // namespace platform
