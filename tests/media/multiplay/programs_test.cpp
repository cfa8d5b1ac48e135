// A program module that uses the multiplayer commands as compiled code does.
#include <gtest/gtest.h>

#include "tests/media/multiplay/net_test_support.h"
#include "tests/support/run_module.h"

namespace {

TEST(MultiplayProgram, HostsTalksStopsAndThenHasNoGame) {
  net_test::settings(); // this process's discovery port
  EXPECT_EQ(torva::test::runModule("multiplay_program", 0),
            (std::vector<std::string>{"log:2", "log:me", "log:1", "log:1", "log:0", "log:-1", "log:<all>",
                                      "error:Multiplayer game not started"}));
}

} // namespace
