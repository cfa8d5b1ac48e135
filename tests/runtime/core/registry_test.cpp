// The registry and the Runtime object's enumeration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/registry.h"
#include "runtime/core/runtime_object.h"

namespace {

// Kept at file level because record is passed as a plain function and cannot capture. It outlives
// a test, so the user clears it first.
std::vector<std::string> registered;
void record(const char* sig, void*) { registered.emplace_back(sig); }

} // namespace

// The comparison includes the order, so a moved registration fails as much as a missing one.
TEST(Registry, CoreRegistrationsInOrder) {
  registered.clear();
  torva::registerCoreCommands(record);
  const std::vector<std::string> expected = {
      "End", "Stop", "AppTitle$title$close_prompt=\"\"", "RuntimeError$message",
      "ExecFile$command", "Delay%millisecs", "%MilliSecs", "$CommandLine",
      "$SystemProperty$property", "$GetEnv$env_var", "SetEnv$env_var$value",
      "%CreateTimer%hertz", "%WaitTimer%timer", "FreeTimer%timer", "DebugLog$text",
      "_tvDebugStmt", "_tvDebugEnter", "_tvDebugLeave"};
  EXPECT_EQ(registered, expected);
}

TEST(Registry, ModulesInLinkOrder) {
  // Must have a name for each index below kCommandModuleCount, as the loop indexes it without
  // another bound.
  const char* names[] = {"basic",    "math",  "string", "stream",    "sockets", "filesystem",
                         "bank",     "graphics", "input", "audio", "multiplay", "torva3d"};
  for (int k = 0; k < torva::kCommandModuleCount; ++k)
    EXPECT_STREQ(torva::commandModules()[k].name, names[k]);
}

TEST(RuntimeObject, VersionAndEnumeration) {
  Runtime* rt = runtimeGetRuntime();
  EXPECT_EQ(rt, runtimeGetRuntime());
  EXPECT_EQ(rt->version(), 0x100AF);

  std::vector<const char*> first, second;
  std::vector<int> addresses;
  // Null ends an enumeration and the next call starts a new one, which the second loop relies on.
  while (const char* s = rt->nextSymbol()) {
    first.push_back(s);
    addresses.push_back(rt->symbolAddress(s));
  }
  while (const char* s = rt->nextSymbol()) second.push_back(s);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  // Symbols come in ascending order of the signature pointers, not of their text.
  for (size_t i = 1; i < first.size(); ++i)
    EXPECT_LT(reinterpret_cast<uintptr_t>(first[i - 1]), reinterpret_cast<uintptr_t>(first[i]));
  for (int a : addresses) EXPECT_NE(a, -1);

  // Only the registered pointer counts, and only during an enumeration.
  const char* sig = rt->nextSymbol();
  // Same characters at another address: the lookup compares pointers, so the copy is unknown.
  std::string copy(sig);
  EXPECT_EQ(rt->symbolAddress(copy.c_str()), -1);
  EXPECT_NE(rt->symbolAddress(sig), -1);
  // Detaching ends the enumeration begun above, so the pointer that has just resolved now gives
  // -1.
  rt->detach();
  EXPECT_EQ(rt->symbolAddress(sig), -1);
}
