// Processor faults in compiled code end the run with their runtime error.
#include <gtest/gtest.h>

#include "tests/support/run_module.h"

using Events = std::vector<std::string>;

TEST(Faults, EachFaultEndsTheRunWithItsMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"spine_fault_null", "error:Illegal memory address"},
      {"spine_fault_divide", "error:Integer divide by zero"},
      {"spine_fault_recursion", "error:Stack overflow!"},
      {"spine_fault_illegal", "error:Illegal instruction"},
  };
  for (auto [module, message] : cases) EXPECT_EQ(torva::test::runModule(module), Events{message});
  // The run-time still works after the faults.
  EXPECT_EQ(torva::test::runModule("spine_fault_float"),
            (Events{"stmt:1,1", "info:Program has ended"}));
}
