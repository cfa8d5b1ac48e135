// Commands called by name through their registered entries, as compiled code
// calls them, and the string arguments and results of such calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/registry.h"

#include "runtime/lang/runtime_string.h"

namespace torva::test {

// The entry registered for the command of that name (its signature without the
// type characters and parameters), from every module's registrations.
void* commandAddress(const std::string& name);

// A string argument, owned by the command it is passed to.
inline RuntimeString* arg(const std::string& s) { return newString(s); }
// Takes a string result.
std::string take(RuntimeString* s);

// The registrations of one link function, in order, and calls through them the
// way compiled code makes them: by the registered address, with the stack
// convention of the thunks.
class CommandTable {
public:
  explicit CommandTable(void (*link)(RegisterCallback)) {
    current = this;
    link(&collect);
    current = nullptr;
  }

  std::vector<std::string> signatures() const {
    std::vector<std::string> out;
    for (auto& [signature, address] : entries_) out.push_back(signature);
    return out;
  }

  void* address(const std::string& signature) const {
    for (auto& [s, a] : entries_)
      if (s == signature) return a;
    ADD_FAILURE() << "not registered: " << signature;
    return nullptr;
  }

  // Calls the command registered under the signature as type F, e.g.
  // table.call<int(int, int)>("%Rand%from%to=1", 1, 5).
  template <typename F, typename... A> auto call(const std::string& signature, A&&... args) const {
    return reinterpret_cast<F*>(address(signature))(std::forward<A>(args)...);
  }

private:
  static void collect(const char* signature, void* address) {
    current->entries_.emplace_back(signature, address);
  }
  static inline CommandTable* current = nullptr;
  std::vector<std::pair<std::string, void*>> entries_;
};

} // namespace torva::test
