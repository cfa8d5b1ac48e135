// Shared set-up of the 3D command tests: a platform runtime on SDL's offscreen
// driver with a recording debugger, the language-support, 2D graphics and 3D
// modules created as a run creates them, and the commands called by name
// through their registered entries, as compiled code calls them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine3d/geom/geom_vector.h"
#include "runtime/core/errors.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/lang/runtime_string.h"
#include "tests/support/command_table.h"
#include "tests/support/run_module.h"
#include "tests/support/runtime_fixture.h"

namespace commands3d_test {

using torva::test::arg;
using torva::test::commandAddress;
using torva::test::take;

class Commands3DTest : public torva::test::RuntimeFixture {
protected:
  void SetUp() override { start(1); }
  void TearDown() override { stop(); }

  // A fresh runtime and modules with the debug flag given, in a 3D mode of
  // that size when width is not 0.
  void start(int debugFlag, int width = 64, int height = 48);
  void stop();
  void graphics3D(int width, int height);

  // The command of that name called as type F, e.g. call<int(int)>("CreateCube", 0).
  template <typename F, typename... A> auto call(const std::string& name, A... args) {
    return reinterpret_cast<F*>(commandAddress(name))(args...);
  }

  // After a runtime error: the run state as before it, its reports forgotten.
  void recover() override {
    RuntimeFixture::recover();
    debugger.events.clear();
  }

  // Frequent commands.
  int cube(int parent = 0) { return call<int(int)>("CreateCube", parent); }
  int pivot(int parent = 0) { return call<int(int)>("CreatePivot", parent); }
  void position(int e, float x, float y, float z, int global = 0) {
    call<void(int, float, float, float, int)>("PositionEntity", e, x, y, z, global);
  }
  void rotate(int e, float pitch, float yaw, float roll, int global = 0) {
    call<void(int, float, float, float, int)>("RotateEntity", e, pitch, yaw, roll, global);
  }
  float entityX(int e, int global = 0) { return call<float(int, int)>("EntityX", e, global); }
  float entityY(int e, int global = 0) { return call<float(int, int)>("EntityY", e, global); }
  float entityZ(int e, int global = 0) { return call<float(int, int)>("EntityZ", e, global); }
};


} // namespace commands3d_test
