// Keyboard reads: a pump while window-fed, the device's key records while acquired.
#include "media/input/keyboard.h"

#include "media/input/input_driver.h"
#include "runtime/core/platform_runtime.h"

void Keyboard::update() {
  if (!acquired_) {
    owner_.platformRuntime().idle(); // the window feeds us; whether to stop is the caller's affair
    return;
  }
  platform::KeyRecord records[kBufferSize];
  int n = device_->readKeys(records, kBufferSize);
  for (int k = 0; k < n; ++k) {
    const platform::KeyRecord& r = records[k];
    if (r.code < 1 || r.code > 255) continue;
    if (r.down) {
      downEvent(r.code);
    } else {
      upEvent(r.code);
    }
  }
}
