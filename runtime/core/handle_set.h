// The live objects of a command module that programs name by handle: an ordered
// set that owns them, keyed by address (a handle is the object's address), and
// the one check that every command of these modules makes on a handle.
//
// A handle is looked up in every mode, so a stale or made-up handle never
// reaches memory: with the debug flag it raises the module's message, without
// it the command does nothing and gives 0.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "runtime/core/errors.h"
#include "runtime/core/registry.h"

inline int toHandle(const void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p)); }

template <typename T> T* fromHandle(int handle) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

template <typename T> class HandleSet {
public:
  HandleSet() = default;
  HandleSet(const HandleSet&) = delete;
  HandleSet& operator=(const HandleSet&) = delete;
  ~HandleSet() { clear(); }

  T* add(std::unique_ptr<T> object) {
    T* p = object.get();
    items_.emplace(p, std::move(object));
    return p;
  }

  // The live object the handle names, or null.
  T* find(int handle) const { return find(fromHandle<T>(handle)); }
  T* find(const T* p) const {
    auto it = items_.find(const_cast<T*>(p));
    return it == items_.end() ? nullptr : it->first;
  }

  // Destroys the object if it is live; otherwise nothing.
  void destroy(const T* p) {
    auto it = items_.find(const_cast<T*>(p));
    if (it == items_.end()) return;
    std::unique_ptr<T> doomed = std::move(it->second);
    items_.erase(it); // out of the set before its destructor runs
  }

  // Destroys every object, first to last.
  void clear() {
    while (!items_.empty()) destroy(items_.begin()->first);
  }

  // The live object of the lowest address, or null when there is none.
  T* first() const { return items_.empty() ? nullptr : items_.begin()->first; }
  bool empty() const { return items_.empty(); }
  // Visits every live object in address order.
  template <typename F> void forEach(F&& visit) const {
    for (const auto& entry : items_) visit(entry.first);
  }
  size_t size() const { return items_.size(); }

private:
  std::map<T*, std::unique_ptr<T>> items_;
};

// The live object a handle names; null when it names none, after raising the
// message while the debug flag is set.
template <typename T> T* checkHandle(const HandleSet<T>& set, int handle, const char* message) {
  T* p = set.find(handle);
  if (!p && debugMode) raiseRuntimeError(message);
  return p;
}
