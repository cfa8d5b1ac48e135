// The display layer's parts that need no window: the depth choice of a
// full-screen mode, the mode table, and the emulated vertical blank on a clock of
// the test's own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/core/gfx_driver.h"
#include "platform/video/sdl/sdl_display.h"
#include "platform/video/vertical_blank.h"
#include "platform/system/clock.h"

namespace {

// Sets the depths it is told it can and scores each with the given points;
// records every call.
class FakeModeSetter final : public DisplayModeSetter {
public:
  std::map<int, int> scores; // depth -> capability score; absent depths cannot be set
  std::vector<std::string> calls;
  // The depth now set, or 0 when none is. A refused setMode leaves it alone, so after a failed
  // first try it still reads 0.
  int current = 0;

  // Logs the attempt before deciding, so refused depths show up in calls too. The size is ignored
  // because the cases differ only in depth.
  bool setMode(int, int, int depth) override {
    calls.push_back("set " + std::to_string(depth));
    if (!scores.count(depth)) return false;
    current = depth;
    return true;
  }
  void restoreMode() override {
    // The depth being left is logged before it is cleared; the other way round each entry would
    // read "restore 0".
    calls.push_back("restore " + std::to_string(current));
    current = 0;
  }
  // at() throws when current has no score, so asking for a score before a successful setMode, or
  // after restoreMode, fails the test instead of passing as 0.
  int capabilityScore() override { return scores.at(current); }
};

// One row of the table: the depths that can be set with their scores, the request, and both the
// returned depth (0 for failure) and the exact sequence of calls expected.
struct DepthCase {
  const char* name;
  std::map<int, int> scores;
  int depth;
  bool want3D;
  int renderDepths;
  int expected;
  std::vector<std::string> calls;
};

// Checks the call sequence as well as the result, since each trial mode has to be undone before
// the next. With scores 3, 2, 3 for 16, 24, 32, all three are set and restored, then 16 is set
// again: 32 equals its score but does not beat it.
TEST(DepthChoice, ByTheTable) {
  const int all = kRenderDepth16 | kRenderDepth24 | kRenderDepth32;
  const std::vector<DepthCase> cases = {
      {"16 scores 4: taken without trying more", {{16, 4}, {24, 4}, {32, 4}}, 0, false, all, 16, {"set 16"}},
      {"ties keep the lower", {{16, 3}, {24, 2}, {32, 3}}, 0, false, all, 16,
       {"set 16", "restore 16", "set 24", "restore 24", "set 32", "restore 32", "set 16"}},
      {"the best score wins", {{16, 1}, {24, 3}, {32, 2}}, 0, false, all, 24,
       {"set 16", "restore 16", "set 24", "restore 24", "set 32", "restore 32", "set 24"}},
      {"a depth scoring 0 is never chosen", {{16, 0}, {32, 0}}, 0, false, all, 0,
       {"set 16", "restore 16", "set 24", "set 32", "restore 32"}},
      {"a depth that cannot be set is skipped", {{32, 4}}, 0, false, all, 32, {"set 16", "set 24", "set 32"}},
      {"3D takes the deepest rendered", {{16, 4}, {32, 4}}, 0, true, kRenderDepth32 | kRenderDepth16, 32,
       {"set 32"}},
      {"3D rendering only 16", {{16, 4}, {32, 4}}, 0, true, kRenderDepth16, 16, {"set 16"}},
      {"3D without a rendered depth fails", {{16, 4}}, 0, true, 0, 0, {}},
      {"a given depth is set as it is", {{24, 0}}, 24, false, all, 24, {"set 24"}},
      {"a given depth that cannot be set fails", {{16, 4}}, 32, true, all, 0, {"set 32"}},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModeSetter setter;
    setter.scores = c.scores;
    EXPECT_EQ(setDisplayMode(setter, 640, 480, c.depth, c.want3D, c.renderDepths), c.expected);
    EXPECT_EQ(setter.calls, c.calls);
    EXPECT_EQ(setter.current, c.expected); // what is left set is the choice
  }
}

TEST(ModeTable, CommonSizesUpToTheDesktopPlusListedOnesAscendingWithoutRepeats) {
  using platform::ModeSize;
  // The listed sizes overlap the common ones on purpose: 1024 x 768 and 800 x 600 must appear
  // once, 1000 x 700 must be sorted in between, and the empty 0 x 0 must be dropped.
  std::vector<ModeSize> sizes = platform::modeSizes({1024, 768}, {{1024, 768}, {1000, 700}, {0, 0}, {800, 600}});
  const std::vector<ModeSize> expected = {{320, 240}, {400, 300}, {512, 384}, {640, 400},
                                          {640, 480}, {800, 600}, {1000, 700}, {1024, 768}};
  EXPECT_EQ(sizes, expected);

  platform::DisplayInfo d;
  d.sizes = {{640, 480}, {800, 600}};
  d.desktopLayout = platform::kX8R8G8B8;
  std::vector<GfxDriver> drivers = makeGfxDrivers({d});
  ASSERT_EQ(drivers.size(), 1u);
  std::vector<int> depths;
  // Packs width and depth into one number, so 640 at 16 bits becomes 64016. Comparing the list
  // then checks the order too: sizes first, depths ascending within a size.
  for (const GfxMode& m : drivers[0].modes) depths.push_back(m.width * 100 + m.depth);
  EXPECT_EQ(depths, (std::vector<int>{64016, 64024, 64032, 80016, 80024, 80032}));
  EXPECT_TRUE(drivers[0].hasMode(800, 600, 24));
  EXPECT_FALSE(drivers[0].hasMode(800, 600, 8));
  EXPECT_FALSE(drivers[0].hasMode(1024, 768, 32));
  EXPECT_EQ(drivers[0].desktopDepth(), 32);
  EXPECT_TRUE(drivers[0].renders(16) && drivers[0].renders(24) && drivers[0].renders(32));
  EXPECT_FALSE(drivers[0].renders(8));
}

// Time moves only when someone sleeps.
class FakeClock final : public platform::Clock {
public:
  int64_t now = 0;
  std::vector<int64_t> sleeps;
  int64_t nowMicroseconds() override { return now; }
  // Records the target even when it has already passed, but does not move time backwards.
  void sleepUntil(int64_t t) override {
    sleeps.push_back(t);
    if (t > now) now = t;
  }
};

class VerticalBlankTest : public ::testing::Test {
protected:
  void SetUp() override { platform::setClock(&clock); }
  // The clock is a member of the fixture, so the global pointer has to be dropped before the
  // fixture is destroyed.
  void TearDown() override { platform::setClock(nullptr); }
  FakeClock clock;
};

TEST_F(VerticalBlankTest, TheBeamSweepsTheLinesThenReadsZeroThroughTheBlank) {
  platform::VerticalBlank vb(60, 600); // 16666 us a frame over 626 lines
  ASSERT_EQ(vb.periodMicroseconds(), 16666);
  ASSERT_EQ(vb.lineCount(), 626);
  clock.now = 0;
  EXPECT_EQ(vb.scanLine(), 0);
  EXPECT_FALSE(vb.inBlank());
  clock.now = 16666 / 2;
  EXPECT_EQ(vb.scanLine(), 313);
  clock.now = 16666 * 599 / 626 + 10;
  EXPECT_EQ(vb.scanLine(), 599);
  clock.now = 16666 - 100; // inside the blank
  EXPECT_TRUE(vb.inBlank());
  EXPECT_EQ(vb.scanLine(), 0);
  clock.now = 16666 * 10 + 16666 / 2; // later frames repeat
  EXPECT_EQ(vb.scanLine(), 313);
}

TEST_F(VerticalBlankTest, WaitsSleepToTheNextStartOfABlank) {
  platform::VerticalBlank vb(50, 480); // 20000 us over 501 lines; the blank starts at 19161 us
  // Adding 500 before dividing by 501 rounds up, giving 19162, the first whole microsecond at
  // which the line number reaches 480.
  const int64_t blankStart = (480 * 20000 + 500) / 501;
  // Starts before the blank, exactly at its beginning, inside it, and in the last microsecond of
  // the eighth frame.
  for (int64_t start : {int64_t(0), int64_t(5000), blankStart, blankStart + 300, int64_t(20000 * 7 + 19999)}) {
    SCOPED_TRACE(start);
    clock.now = start;
    vb.waitForBlankStart();
    int64_t expected = start - start % 20000 + blankStart;
    // A wait begun at or after the start of a blank goes on to the next one: 19162 leads to 39162,
    // and 159999, whose own blank began at 159162, leads to 179162.
    if (expected <= start) expected += 20000;
    EXPECT_EQ(clock.now, expected);
    EXPECT_TRUE(vb.inBlank());
  }
  // An unknown refresh rate counts as 60 frames a second.
  EXPECT_EQ(platform::VerticalBlank(0, 480).periodMicroseconds(), 16666);
}

} // namespace
