// Transform: a matrix and a position, mapping p to matrix*p + position.
// Products and inverses come from a ring of 64 scratch transforms (and take a
// matrix-ring slot each); copy a result before 64 more are produced.
#pragma once

#include "engine3d/geom/geom_ring.h"

#include "engine3d/geom/geom_box.h"
#include "engine3d/geom/geom_matrix.h"
#include "engine3d/geom/geom_plane.h"

struct Transform {
  Matrix matrix;
  Vector position;

  void identity() { *this = Transform(); }
  Vector apply(const Vector& p) const { return matrix.apply(p).add(position); }
  const Transform& mul(const Transform& b) const;
  const Transform& inverse() const;
  LineSegment applyLine(const LineSegment& l) const;
  Box applyBox(const Box& b) const;

  bool operator==(const Transform&) const = default;
};

extern ScratchRing<Transform> scratchTransforms;
void initScratchTransforms();
