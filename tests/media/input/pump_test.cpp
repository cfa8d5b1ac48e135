// The input commands fed through the real pump: SDL events pushed to the main
// window under the offscreen driver reach the keyboard through the platform
// runtime's window procedure, with the SDL device layer behind the driver.
#include <SDL.h>

#include "platform/video/sdl/window.h"
#include "tests/media/input/input_test_support.h"

namespace {

using input_test::command;

class InputPumpTest : public input_test::PlatformFixture {
protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    ASSERT_NE(runtime->window, nullptr);
    ASSERT_TRUE(input_create());
    ASSERT_NE(runtime->input, nullptr);
  }
  void TearDown() override {
    input_destroy();
    PlatformFixture::TearDown();
  }
  void pushKey(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = runtime->window->id();
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
};

TEST_F(InputPumpTest, ALeftArrowAndItsRepeatAreOnePress) {
  pushKey(SDL_SCANCODE_LEFT, true);
  pushKey(SDL_SCANCODE_LEFT, true, true);
  EXPECT_EQ(command<int(int)>("%KeyHit%key")(203), 1);
  EXPECT_EQ(command<int(int)>("%KeyDown%key")(203), 1);
  EXPECT_EQ(command<int()>("%GetKey")(), 31);
  EXPECT_EQ(command<int()>("%GetKey")(), 0);
  pushKey(SDL_SCANCODE_LEFT, false);
  EXPECT_EQ(command<int(int)>("%KeyDown%key")(203), 0);
}

TEST_F(InputPumpTest, WaitKeyReturnsAfterAKey) {
  pushKey(SDL_SCANCODE_F1, true);
  pushKey(SDL_SCANCODE_K, true);
  EXPECT_EQ(command<int()>("%WaitKey")(), 'k');
}

TEST_F(InputPumpTest, WaitKeyEndsTheProgramWhenTheWindowIsClosed) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = runtime->window->id();
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  try {
    command<int()>("%WaitKey")();
    ADD_FAILURE() << "WaitKey returned";
  } catch (const tvEx& ex) {
    EXPECT_EQ(ex.message, nullptr);
  }
  EXPECT_FALSE(programRunning);
}

} // namespace
