// Which device system the input driver starts: SDL's, unless a test installed another.
#include "platform/input/input_devices.h"

namespace platform {
namespace {

std::function<std::unique_ptr<InputSystem>()>& installedFactory() {
  static std::function<std::unique_ptr<InputSystem>()> factory;
  return factory;
}

} // namespace

std::unique_ptr<InputSystem> createInputSystem() {
  if (installedFactory()) return installedFactory()();
  return createSdlInputSystem();
}

void setInputSystemFactory(std::function<std::unique_ptr<InputSystem>()> factory) {
  installedFactory() = std::move(factory);
}

} // namespace platform
