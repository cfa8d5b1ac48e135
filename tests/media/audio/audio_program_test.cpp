// A program module using the audio commands through the linker and the run,
// on SDL's dummy device.
#include <gtest/gtest.h>

#include "tests/media/audio/audio_fixtures.h"
#include "tests/support/run_module.h"

namespace {

using Events = std::vector<std::string>;

TEST(AudioProgram, PlaysASoundToItsEndAndChecksFreedSoundsWithTheDebugFlag) {
  audio_test::ScratchDir dir;
  audio_test::writeWav(dir.path("blip.wav"), 22050, 1, 8, audio_test::constant(1100, 40));
  std::string path = dir.path("blip.wav");
  const Events heard = {"log:1", "log:1", "log:0", "log:0", "log:1"};
  Events withDebug = heard, release = heard;
  withDebug.push_back("error:Sound does not exist");
  release.push_back("info:Program has ended");
  EXPECT_EQ(torva::test::runModule("audio_program", 1, path.c_str()), withDebug);
  EXPECT_EQ(torva::test::runModule("audio_program", 0, path.c_str()), release);
}

} // namespace
