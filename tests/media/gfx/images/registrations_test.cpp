// The 2D graphics module registers its 104 commands in one fixed order: the
// mode, buffer, pixel, drawing, font and pointer commands, then the movie, image
// and console commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/media/gfx/graphics_signatures.h"
#include "tests/support/command_table.h"
#include "runtime/core/registry.h"

namespace {

std::vector<std::string> registeredSignatures() {
  return torva::test::CommandTable(graphics_link).signatures();
}

TEST(GraphicsModuleRegistrations, AllHundredAndFourCommandsInTheModulesOrder) {
  const std::vector<std::string>& expected = graphics_test::kGraphicsSignatures;
  EXPECT_EQ(expected.size(), 104u);
  EXPECT_EQ(registeredSignatures(), expected);
}

} // namespace
