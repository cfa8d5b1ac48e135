/*
 * Starts and stops the runtime around each input test, builds drivers over the fake devices, and
 * undoes the global hooks a test may have set.
 */
#include "tests/media/input/input_test_support.h"

namespace input_test {

const torva::test::CommandTable& inputCommands() {
  static const torva::test::CommandTable table(input_link);
  return table;
}

void PlatformFixture::SetUp() { startRuntime({.debugFlag = 0, .languageSupport = false}); }

void PlatformFixture::TearDown() {
  // The driver refers to the runtime, so it goes first.
  driver.reset();
  stopRuntime();
  platform::setInputSystemFactory({});
  platform::setInputFocusPolicy({});
  setInputDisplaySizeQuery(nullptr);
}

InputDriver& PlatformFixture::makeDriver() {
  driver = std::make_unique<InputDriver>(*runtime, platform::createFakeInputSystem(fake));
  return *driver;
}

bool display800x600(int& width, int& height) {
  width = 800;
  height = 600;
  return true;
}

} // namespace input_test
