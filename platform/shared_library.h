// User libraries for "CallDLL": a shared object loaded with the dynamic loader,
// and the functions found in it so far.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace platform {

class Library {
public:
  // Loads the name as written; when that fails and it ends in ".dll" (any
  // case), the same name ending in ".so". Null when neither loads, and for an
  // empty name or one holding a NUL.
  static std::unique_ptr<Library> open(const std::string& name);
  ~Library(); // unloads it
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of an exported function, looked up once; null when absent.
  void* function(const std::string& name);

private:
  explicit Library(void* handle) : handle_(handle) {}

  void* handle_;
  std::map<std::string, void*> functions_;
};

} // namespace platform
