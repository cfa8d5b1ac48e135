// The real sound device: a machine without one is an ordinary case, and the
// run goes on without sound and without a word on standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/audio_output.h"
#include "tests/support/temp_path.h"

TEST(AudioOutput, NoSoundCardOpensNothingAndSaysNothing) {
  // ALSA with a configuration that names no device fails as it does without a card.
  std::string config = torva::test::tempPath("asound.conf");
  std::ofstream(config) << "\n";
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "alsa", 1);

  std::string log = torva::test::tempPath("stderr.txt");
  std::fflush(stderr);
  int saved = dup(2);
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  platform::AudioMixer mixer;
  std::unique_ptr<platform::AudioOutput> out = platform::openAudioOutput(mixer);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);

  EXPECT_EQ(out, nullptr);
  std::ifstream in(log);
  std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(said, "");
  std::remove(log.c_str());
  std::remove(config.c_str());
}
