// Program modules that use images, the console and movies the way compiled code
// calls them, run through the Runtime object in both modes of the debug flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/media/gfx/images/movie_maker.h"
#include "tests/support/run_module.h"

namespace {

using Events = std::vector<std::string>;

// Tests run side by side in processes of their own: each gets its own names.
std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

struct Bmp {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;

  explicit Bmp(const std::string& path) : bytes(torva::test::readFile(path)) {
    if (bytes.size() < 54) return;
    width = int(le32(18)), height = int(le32(22));
  }
  uint32_t le32(size_t at) const {
    return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  }
  // The pixel at (x, y) as 0xRRGGBB.
  uint32_t at(int x, int y) const {
    const size_t row = size_t(width * 3 + 3) / 4 * 4;
    const size_t i = 54 + size_t(height - 1 - y) * row + size_t(x) * 3;
    return uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i];
  }
  // How many pixels of rows y0 to y1 - 1 have the colour (any colour but black for ~0u).
  int count(int y0, int y1, uint32_t color) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < width; ++x) n += color == ~0u ? at(x, y) != 0 : at(x, y) == color;
    return n;
  }
};

TEST(ImagePrograms, ImagesDrawCollideSaveAndAFreedImageIsCaughtOnlyWithTheDebugFlag) {
  for (int debugFlag : {1, 0}) {
    SCOPED_TRACE(debugFlag);
    const std::string path = tempPath("images_program.bmp");
    std::remove(path.c_str());
    const Events events = torva::test::runModule("images_draw", debugFlag, path.c_str());
    Events expected = {"log:1", "log:1", "log:0", "log:1", "log:" + std::to_string(int(0xFFFF0000u)), "log:4"};
    expected.push_back(debugFlag ? "error:Image does not exist" : "info:Program has ended");
    EXPECT_EQ(events, expected);
    const Bmp bmp(path);
    ASSERT_EQ(bmp.bytes.size(), 54u + 8u * 24u);
    EXPECT_EQ(bmp.at(2, 2), 0xFF0000u);
    EXPECT_EQ(bmp.at(5, 5), 0xFF0000u);
    EXPECT_EQ(bmp.at(1, 1), 0u);
    EXPECT_EQ(bmp.at(6, 6), 0u);
    std::remove(path.c_str());
  }
}

TEST(ImagePrograms, TheConsoleOpensItsWindowAndPrintsLineByLine) {
  const std::string path = tempPath("console_program.bmp");
  std::remove(path.c_str());
  const Events events = torva::test::runModule("images_console", 1, path.c_str());
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "log:400");
  const int h = std::stoi(events[1].substr(4));
  EXPECT_GT(h, 0);
  EXPECT_EQ(events[2], "log:1");
  EXPECT_EQ(events[3], "info:Program has ended");
  const Bmp bmp(path);
  ASSERT_EQ(bmp.width, 400);
  EXPECT_GT(bmp.count(0, h, 0xFFFFFF), 0);      // "first"
  EXPECT_GT(bmp.count(h, 2 * h, 0xFFFFFF), 0);  // "ab" and "c"
  EXPECT_EQ(bmp.count(2 * h, 100, ~0u), 0);
  EXPECT_GT(bmp.count(100, 100 + h, 0xFF0000), 0); // "red" at the cursor Locate left
  EXPECT_EQ(bmp.count(100, 100 + h, 0xFFFFFF), 0);
  std::remove(path.c_str());
}

TEST(ImagePrograms, AMovieIsPlayedToItsEnd) {
  const std::string path = tempPath("program_movie.avi");
  std::string why;
  if (!images_test::writeTestMovie(path, {}, why)) GTEST_SKIP() << "no movie can be written here: " << why;
  for (int debugFlag : {1, 0}) {
    SCOPED_TRACE(debugFlag);
    EXPECT_EQ(torva::test::runModule("images_movie", debugFlag, path.c_str()),
              (Events{"log:16", "log:8", "log:3", "log:0", "log:0", "info:Program has ended"}));
  }
  std::remove(path.c_str());
}

} // namespace
