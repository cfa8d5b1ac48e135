// The registrations of a link function, in order, and calls through them the
// way compiled code makes them: by the registered address, with the stack
// convention of the thunks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/registry.h"

namespace torva::test {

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

// Brackets a test with the language-support module's create and destroy, as a
// run does.
class LanguageTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(basic_create()); }
  void TearDown() override { basic_destroy(); }
};

} // namespace torva::test
