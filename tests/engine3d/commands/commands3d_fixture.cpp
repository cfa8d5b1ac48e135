/*
 * Builds the runtime first, then the graphics and 3D modules on top of it, and tears them down in
 * reverse order.
 */
#include "tests/engine3d/commands/commands3d_fixture.h"

#include <map>

#include "runtime/core/registry.h"

namespace commands3d_test {


// A fatal failure inside startRuntime leaves only that helper, so it is checked before any module
// is created.
void Commands3DTest::start(int debugFlag, int width, int height) {
  startRuntime({.debugFlag = debugFlag, .windowFlags = 2, .window = true});
  if (HasFatalFailure()) return;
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
  stopRuntime();
}

} // namespace commands3d_test
