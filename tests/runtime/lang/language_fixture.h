// The language tests' frame; their command tables come from the test support.
#pragma once

#include <gtest/gtest.h>

#include "runtime/core/registry.h"
#include "tests/support/command_table.h"

namespace torva::test {

// Brackets a test with the language-support module's create and destroy, as a
// run does.
class LanguageTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(basic_create()); }
  void TearDown() override { basic_destroy(); }
};

} // namespace torva::test
