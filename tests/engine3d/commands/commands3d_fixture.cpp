#include "tests/engine3d/commands/commands3d_fixture.h"

#include <map>

#include "runtime/core/registry.h"

namespace commands3d_test {


void Commands3DTest::start(int debugFlag, int width, int height) {
  debugMode = uint8_t(debugFlag);
  ASSERT_TRUE(basic_create());
  runtime = createPlatformRuntime(nullptr, "", &debugger, 2);
  ASSERT_NE(runtime, nullptr);
  ASSERT_NE(runtime->window, nullptr) << "SDL's video did not start";
  activePlatformRuntime = runtime;
  ASSERT_TRUE(graphics_create());
  ASSERT_TRUE(torva3d_create());
  if (width) graphics3D(width, height);
}

void Commands3DTest::graphics3D(int width, int height) {
  call<void(int, int, int, int)>("Graphics3D", width, height, 0, 2);
}

void Commands3DTest::stop() {
  if (!runtime) return;
  torva3d_destroy();
  graphics_destroy();
  destroyPlatformRuntime(runtime);
  runtime = nullptr;
  activePlatformRuntime = nullptr;
  basic_destroy();
  debugMode = 0;
}

void Commands3DTest::recover() {
  hostDebugger = &debugger;
  programRunning = true;
  programSuspended = false;
  runtime->messages().clear();
  debugger.events.clear();
}

} // namespace commands3d_test
