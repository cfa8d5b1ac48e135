// Shared set-up of the input tests: a platform runtime with a recording
// debugger, the fake device system, and the input commands by signature.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "media/input/input_driver.h"
#include "tests/support/fakes/input_devices_fake.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "tests/support/command_table.h"
#include "tests/support/run_module.h"
#include "tests/support/runtime_fixture.h"

namespace input_test {

// The input module's registrations, in order, with their entry addresses.
const torva::test::CommandTable& inputCommands();

// The command registered under the signature, as a callable of type F.
template <typename F> F* command(const std::string& signature) {
  return reinterpret_cast<F*>(inputCommands().address(signature));
}

class PlatformFixture : public torva::test::RuntimeFixture {
protected:
  void SetUp() override;
  void TearDown() override;

  // A driver over the fake system (the runtime's own input stays closed).
  InputDriver& makeDriver();

  std::shared_ptr<platform::FakeInputState> fake = std::make_shared<platform::FakeInputState>();
  std::unique_ptr<InputDriver> driver;
};

// Answers the full-screen mouse's display size query with 800 x 600.
bool display800x600(int& width, int& height);

} // namespace input_test
