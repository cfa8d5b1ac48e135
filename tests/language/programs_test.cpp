// Program modules that use the language support the way compiled code does,
// run through the Runtime object; the debugger's notifications show the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_module.h"

namespace {

using torva::test::runModule;
using Events = std::vector<std::string>;

// The error comes last because it ends the run, so no closing info event follows it as it does in
// Objects.
TEST(LanguagePrograms, Strings) {
  EXPECT_EQ(runModule("language_strings"),
            (Events{"log:n=42", "log:1", "log:1", "log:aaaaaa", "log:42", "log:1.750000",
                    "log:Active strings :1", "log:Active objects :0", "log:Unreleased objs:0",
                    "error:parameter must be positive"}));
}

TEST(LanguagePrograms, StringParameterErrorsWithoutTheDebugFlag) {
  Events events = runModule("language_strings", 0);
  // Only the last event matters here, and back() needs a non-empty vector, so an empty run stops
  // the test first.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "error:parameter must be positive");
}

TEST(LanguagePrograms, MemoryThatCannotBeHadEndsTheRunWithItsError) {
  // With or without the flag the three events must match: the length of the empty result, ab
  // twice, then the error in place of a further log line.
  for (int debugFlag : {1, 0}) {
    SCOPED_TRACE(debugFlag);
    EXPECT_EQ(runModule("language_no_memory", debugFlag),
              (Events{"log:0", "log:abab", "error:Not enough memory"}));
  }
}

TEST(LanguagePrograms, Objects) {
  EXPECT_EQ(runModule("language_objects"),
            (Events{"log:0", "log:1", "log:2", "log:3", "log:4", R"(log:[0,"a",[ROOT]])", "log:1",
                    "log:1", "log:[NULL]", "log:Active strings :0", "log:Active objects :3",
                    "log:Unreleased objs:4", "log:Active strings :0", "log:Active objects :0",
                    "log:Unreleased objs:0", "info:Program has ended"}));
}

TEST(LanguagePrograms, ArraysAndData) {
  EXPECT_EQ(runModule("language_arrays_data"),
            (Events{"log:Active strings :3", "log:Active objects :0", "log:Unreleased objs:0",
                    "log:Active strings :0", "log:Active objects :0", "log:Unreleased objs:0",
                    "log:3", "log:12", "log:77", "log:5", "log:2", "log:-2", "log:12.000000",
                    "log:1.5", "error:Out of data"}));
}

// The generator by its definition: state = state * 48271 mod (2^31 - 1).
Events referenceDraws(long long state) {
  Events out;
  for (int i = 0; i < 4; ++i) {
    // The product can reach about 2^47, hence the long long. The state advances before it is
    // logged: from 1 the first draw is 48271, and the second, from state 182605794, logs its low
    // 16 bits, 22498.
    state = state * 48271 % 2147483647;
    out.push_back("log:" + std::to_string(state & 0xFFFF));
  }
  return out;
}

TEST(LanguagePrograms, RandomSequenceIsFixedInEveryRun) {
  Events expected = referenceDraws(0x1234), seeded = referenceDraws(1);
  expected.insert(expected.end(), seeded.begin(), seeded.end());
  expected.push_back("info:Program has ended");
  EXPECT_EQ(runModule("language_random"), expected);
  // A second run has to repeat the sequence from the start, so no generator state may carry over
  // from the first.
  EXPECT_EQ(runModule("language_random"), expected);
}

TEST(LanguagePrograms, CoreCommands) {
  std::string digits;
  // Thirty rounds give 300 digits, more than the 255 the error message is expected to keep.
  for (int i = 0; i < 30; ++i) digits += "0123456789";
  EXPECT_EQ(runModule("language_core", 1, "  -x  "),
            (Events{"log:from the program", "log:0", "log:-x", "error:" + digits.substr(0, 255)}));
}

} // namespace
