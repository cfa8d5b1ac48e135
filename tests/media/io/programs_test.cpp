// A program module using files, banks and UDP as compiled code does, run in
// both modes: the debug flag makes closing a file twice a runtime error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_module.h"

namespace {

using Events = std::vector<std::string>;

class IoProgram : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "torva_io_prog_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

const Events kEvents = {"log:1234", "log:hello", "log:2.500000", "log:1", "log:17",
                        "log:8",    "log:5",     "log:127.0.0.1", "log:ping"};

TEST_F(IoProgram, DebugModeStopsAtTheSecondClose) {
  Events expected = kEvents;
  expected.push_back("error:File does not exist");
  EXPECT_EQ(torva::test::runModule("io_program", 1, dir.c_str()), expected);
}

TEST_F(IoProgram, WithoutTheDebugFlagTheSecondCloseDoesNothing) {
  Events expected = kEvents;
  expected.push_back("log:closed twice");
  expected.push_back("info:Program has ended");
  EXPECT_EQ(torva::test::runModule("io_program", 0, dir.c_str()), expected);
}

} // namespace
