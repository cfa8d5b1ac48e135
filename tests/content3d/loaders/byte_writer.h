// Little-endian fields appended to a byte string: how the model reader tests
// and the fuzzing seeds write binary model files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

struct Bytes {
  std::string s;
  Bytes& u8(uint8_t v) { return raw(&v, 1); }
  Bytes& u16(uint16_t v) { return raw(&v, 2); }
  Bytes& u32(uint32_t v) { return raw(&v, 4); }
  Bytes& i32(int32_t v) { return raw(&v, 4); }
  Bytes& f32(float v) { return raw(&v, 4); }
  Bytes& f32s(std::initializer_list<float> vs) {
    for (float v : vs) f32(v);
    return *this;
  }
  Bytes& str(const std::string& v) {
    s += v;
    s += '\0';
    return *this;
  }
  Bytes& text(const std::string& v) {
    s += v;
    return *this;
  }
  Bytes& add(const Bytes& b) {
    s += b.s;
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    s.append(static_cast<const char*>(p), n);
    return *this;
  }
};
