// A host loads the run-time's shared library and drives it through the
// exported runtime object.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "runtime/core/runtime_object.h"

TEST(HostLibrary, ExportsTheRuntimeObject) {
  void* lib = dlopen(TORVA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto get = reinterpret_cast<Runtime* (*)()>(dlsym(lib, "runtimeGetRuntime"));
  ASSERT_NE(get, nullptr);
  Runtime* rt = get();
  EXPECT_EQ(rt->version(), 0x100AF);
  int count = 0;
  bool sawEnd = false;
  while (const char* sig = rt->nextSymbol()) {
    ++count;
    sawEnd |= std::string(sig) == "End";
    EXPECT_NE(rt->symbolAddress(sig), -1);
  }
  EXPECT_GE(count, 18);
  EXPECT_TRUE(sawEnd);
}
