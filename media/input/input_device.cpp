// Key states, hit counters, the press ring and acquisition of input devices.
#include "media/input/input_device.h"

#include <algorithm>

void InputDevice::reset() {
  std::fill(std::begin(down_), std::end(down_), false);
  std::fill(std::begin(axes_), std::end(axes_), 0.0f);
  std::fill(std::begin(hits_), std::end(hits_), 0);
  std::fill(std::begin(queue_), std::end(queue_), 0);
  putCount_ = getCount_ = 0;
}

void InputDevice::downEvent(int code) {
  if (!validCode(code)) return;
  down_[code] = true;
  ++hits_[code];
  if (putCount_ - getCount_ < kQueueSize) {
    queue_[static_cast<uint32_t>(putCount_) % kQueueSize] = code;
    ++putCount_;
  }
}

void InputDevice::upEvent(int code) {
  if (validCode(code)) down_[code] = false;
}

void InputDevice::setKeyState(int code, bool down) {
  if (!validCode(code) || down == down_[code]) return;
  if (down) {
    downEvent(code);
  } else {
    down_[code] = false;
  }
}

void InputDevice::flush() {
  update();
  std::fill(std::begin(hits_), std::end(hits_), 0);
  putCount_ = getCount_ = 0;
}

bool InputDevice::keyDown(int code) {
  update();
  return validCode(code) && down_[code];
}

int InputDevice::keyHit(int code) {
  update();
  if (!validCode(code)) return 0;
  int n = hits_[code];
  hits_[code] = 0;
  return n;
}

int InputDevice::getKey() {
  update();
  if (getCount_ == putCount_) return 0;
  return queue_[static_cast<uint32_t>(getCount_++) % kQueueSize];
}

float InputDevice::getAxisState(int axis) {
  update();
  return axis >= 0 && axis < kAxes ? axes_[axis] : 0.0f;
}

void LayerInputDevice::acquire() {
  if (!acquired_) reset();
  acquired_ = device_->acquire();
}

void LayerInputDevice::unacquire() {
  device_->unacquire();
  if (acquired_) reset();
  acquired_ = false;
}
