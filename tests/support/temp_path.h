// A file name in the temporary directory that belongs to this test process:
// ctest runs every test case as its own process, many at once, so fixed names
// would collide.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace torva::test {

inline std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "torva_" + std::to_string(::getpid()) + "_" + name;
}

} // namespace torva::test
