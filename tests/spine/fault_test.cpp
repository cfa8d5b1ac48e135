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
      // Faults outside the table: a breakpoint trap, a privileged instruction.
      {"spine_fault_trap", "error:Unknown runtime exception"},
      {"spine_fault_halt", "error:Unknown runtime exception"},
      // Frames made with one subtraction and written above the stack pointer.
      {"spine_fault_frame", "error:Stack overflow!"},
  };
  for (auto [module, message] : cases)
    EXPECT_EQ(torva::test::runModule(module), Events{message}) << module;
  // The run-time still works after the faults.
  EXPECT_EQ(torva::test::runModule("spine_fault_float"),
            (Events{"stmt:1,1", "info:Program has ended"}));
}

TEST(Faults, DeepRecursionThroughACommandIsAStackOverflowEveryTime) {
  for (int run = 0; run < 3; ++run)
    EXPECT_EQ(torva::test::runModule("spine_fault_command"), Events{"error:Stack overflow!"})
        << "run " << run;
  EXPECT_EQ(torva::test::runModule("spine_fault_float"),
            (Events{"stmt:1,1", "info:Program has ended"}));
}
