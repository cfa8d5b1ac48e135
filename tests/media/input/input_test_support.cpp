#include "tests/media/input/input_test_support.h"

namespace input_test {

namespace {

Registrations registrations;

void record(const char* signature, void* address) {
  registrations.signatures.push_back(signature);
  registrations.addresses[signature] = address;
}

} // namespace

Registrations& inputRegistrations() {
  if (registrations.signatures.empty()) input_link(record);
  return registrations;
}

void PlatformFixture::SetUp() {
  runtime = createPlatformRuntime(nullptr, "", &debugger, 0);
  ASSERT_NE(runtime, nullptr);
  activePlatformRuntime = runtime;
}

void PlatformFixture::TearDown() {
  driver.reset();
  destroyPlatformRuntime(runtime);
  activePlatformRuntime = nullptr;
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
