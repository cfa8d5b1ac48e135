// Starting and stopping the test's runtime, and recovering from a runtime error.
#include "tests/support/runtime_fixture.h"

#include "runtime/core/registry.h"

namespace torva::test {

// Brings up language support before the runtime and takes them down in reverse. A failed assertion
// leaves startRuntime early, with the runtime not yet published in activePlatformRuntime.
void RuntimeFixture::startRuntime(const Start& start) {
  debugMode = uint8_t(start.debugFlag);
  if (start.languageSupport) {
    ASSERT_TRUE(basic_create());
    languageSupport_ = true;
  }
  runtime = createPlatformRuntime(nullptr, start.parameters, &debugger, start.windowFlags);
  ASSERT_NE(runtime, nullptr);
  if (start.window) {
    ASSERT_NE(runtime->window, nullptr) << "SDL's video did not start";
  }
  activePlatformRuntime = runtime;
}

void RuntimeFixture::stopRuntime() {
  if (runtime) destroyPlatformRuntime(runtime);
  runtime = nullptr;
  activePlatformRuntime = nullptr;
  // The flag is set only after basic_create succeeded, so stopping after a partial start, or
  // twice, destroys nothing that was not created.
  if (languageSupport_) basic_destroy();
  languageSupport_ = false;
  debugMode = 0;
}

void RuntimeFixture::recover() {
  hostDebugger = &debugger;
  programRunning = true;
  programSuspended = false;
  runtime->messages().clear();
}

} // namespace torva::test
