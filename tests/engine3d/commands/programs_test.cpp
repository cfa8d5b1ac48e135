// A program module that renders a lit cube the way compiled code does, run
// through the Runtime object in both debug modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_module.h"

namespace {

using Events = std::vector<std::string>;

uint32_t logged(const std::string& event) { return uint32_t(std::stoll(event.substr(4))); }

TEST(Commands3DPrograms, RenderACubeAndReadItsPixels) {
  for (int debugFlag : {1, 0}) {
    SCOPED_TRACE(debugFlag);
    Events events = torva::test::runModule("commands3d_render", debugFlag);
    ASSERT_EQ(events.size(), debugFlag ? 4u : 5u) << ::testing::PrintToString(events);
    const uint32_t centre = logged(events[0]);
    EXPECT_GE(centre >> 16 & 0xFF, 0x80u) << std::hex << centre; // the lit red face
    EXPECT_LE(centre >> 8 & 0xFF, 0x20u) << std::hex << centre;
    EXPECT_LE(centre & 0xFF, 0x20u) << std::hex << centre;
    EXPECT_EQ(logged(events[1]) & 0xFFFFFF, 0x0000FFu); // the camera's clear colour
    EXPECT_EQ(logged(events[2]), 12u);                  // the cube's triangles
    // The freed cube: a runtime error with the debug flag, 0 without it.
    EXPECT_EQ(events[3], debugFlag ? "error:Entity does not exist" : "log:0");
    if (!debugFlag) {
      EXPECT_EQ(events[4], "info:Program has ended");
    }
  }
}

} // namespace
