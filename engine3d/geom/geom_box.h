// Box: an axis-aligned box by its min and max corners. The empty box has its
// max below its min, so the first point added sets both corners.
#pragma once

#include "engine3d/geom/geom_vector.h"

struct Box {
  Vector min{1e7f, 1e7f, 1e7f};
  Vector max{-1e7f, -1e7f, -1e7f};

  constexpr Box() = default;
  constexpr Box(const Vector& min_, const Vector& max_) : min(min_), max(max_) {}

  void clear() { *this = Box(); }
  void update(const Vector& p) {
    if (p.x < min.x) min.x = p.x;
    if (p.x > max.x) max.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.y > max.y) max.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.z > max.z) max.z = p.z;
  }
  Vector centre() const { return min.add(max).scaled(0.5f); }
  // Bit 0 takes max.x, bit 1 max.y, bit 2 max.z; min otherwise.
  Vector corner(int n) const {
    return {n & 1 ? max.x : min.x, n & 2 ? max.y : min.y, n & 4 ? max.z : min.z};
  }
  // Touching boxes overlap.
  bool overlaps(const Box& b) const {
    return fmin(max.x, b.max.x) >= fmax(min.x, b.min.x) && fmin(max.y, b.max.y) >= fmax(min.y, b.min.y) &&
           fmin(max.z, b.max.z) >= fmax(min.z, b.min.z);
  }

private:
  static float fmin(float a, float b) { return a < b ? a : b; }
  static float fmax(float a, float b) { return a > b ? a : b; }
};
