// Vector: the three-float point and direction of the 3D engine, copied freely.
// Angles derived from a vector follow the engine's conventions: yaw turns +z
// toward -x, pitch turns +z toward -y.
#pragma once

#include <cmath>

// Degrees to radians and back at the language boundary, and the pi fractions
// the engine works with.
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 1.0f / kDegToRad;
inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kTwoPi = kPi * 2.0f;
inline constexpr float kHalfPi = kPi / 2.0f;
inline constexpr float kQuarterPi = kPi / 4.0f;

struct Vector {
  float x = 0, y = 0, z = 0;

  constexpr Vector() = default;
  constexpr Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  void set(float x_, float y_, float z_) { x = x_, y = y_, z = z_; }
  void zero() { x = y = z = 0; }

  Vector add(const Vector& b) const { return {x + b.x, y + b.y, z + b.z}; }
  Vector sub(const Vector& b) const { return {x - b.x, y - b.y, z - b.z}; }
  void addTo(const Vector& b) { x += b.x, y += b.y, z += b.z; }
  Vector scaled(float s) const { return {x * s, y * s, z * s}; }
  void scale(float s) { x *= s, y *= s, z *= s; }
  Vector negated() const { return {-x, -y, -z}; }

  float dot(const Vector& b) const { return x * b.x + y * b.y + z * b.z; }
  Vector cross(const Vector& b) const {
    return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
  }
  float length() const { return std::sqrt(x * x + y * y + z * z); }
  // No guard: a zero vector gives NaNs; callers that must avoid them test the length.
  void normalize() {
    float l = length();
    x /= l, y /= l, z /= l;
  }
  Vector normalized() const {
    float l = length();
    return {x / l, y / l, z / l};
  }
  float distance(const Vector& b) const { return sub(b).length(); }

  float yaw() const { return -std::atan2(x, z); }
  float pitch() const { return -std::atan2(y, std::sqrt(x * x + z * z)); }

  bool nearlyEquals(const Vector& b) const {
    return std::fabs(x - b.x) <= 1e-6f && std::fabs(y - b.y) <= 1e-6f && std::fabs(z - b.z) <= 1e-6f;
  }
  bool nearlyDiffers(const Vector& b) const { return !nearlyEquals(b); }

  bool operator==(const Vector&) const = default;
};
