// A program module that draws the way compiled code does, run through the
// Runtime object: its commands reach the buffers, the file it saves holds what
// it drew, and a bad display mode ends it with the runtime error.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_path.h"
#include "tests/support/run_module.h"

namespace {

using Events = std::vector<std::string>;

// The pixel at (x, y) of a 24-bit BMP file as 0xRRGGBB.
uint32_t bmpPixel(const std::vector<uint8_t>& file, int x, int y) {
  auto le32 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24); };
  const int width = int(le32(18)), height = int(le32(22));
  const size_t row = size_t(width * 3 + 3) / 4 * 4;
  const size_t at = 54 + size_t(height - 1 - y) * row + size_t(x) * 3;
  return uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 1]) << 8 | file[at];
}

TEST(DisplayPrograms, DrawPresentSaveAndFailAModeInBothDebugModes) {
  for (int debugFlag : {1, 0}) {
    SCOPED_TRACE(debugFlag);
    const std::string path = torva::test::tempPath("display_program.bmp");
    std::remove(path.c_str());
    Events events = torva::test::runModule("display_draw", debugFlag, path.c_str());
    EXPECT_EQ(events, (Events{"log:1", "log:" + std::to_string(int(0xFFFFFF00u)), "log:64",
                              "error:Illegal Graphics mode"}));
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bmp.size(), 54u + 48u * 192u);
    EXPECT_EQ(bmpPixel(bmp, 0, 0), 0x000080u);
    EXPECT_EQ(bmpPixel(bmp, 8, 8), 0xFFFF00u);
    EXPECT_EQ(bmpPixel(bmp, 32, 47), 0x00FF00u);
    EXPECT_EQ(bmpPixel(bmp, 40, 20), 0xFF0000u);
    std::remove(path.c_str());
  }
}

} // namespace
