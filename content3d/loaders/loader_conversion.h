// The conversion a model reader applies while it reads: the LoaderMatrix of
// the file's extension and the load mode, set up at the start of each load.
// The .x and .3ds readers each keep one for the load in progress.
#pragma once

#include "engine3d/geom/geometry.h"

struct LoaderConversion {
  Transform conversion;
  bool convert = false;     // the conversion is not the identity
  bool flipWinding = false; // its matrix mirrors: every triangle is reversed
  bool noAnimation = false;
  bool animationOnly = false;

  // A conversion within 1e-6 of the identity in every axis and position
  // component converts nothing; one that only moves does.
  void setUp(const Transform& c, int mode);

  // Each form returns the value unchanged while convert is clear.
  Vector point(const Vector& p) const { return convert ? conversion.apply(p) : p; }
  Vector direction(const Vector& d) const { return convert ? conversion.matrix.apply(d) : d; }
  // C x T x inverse(C).
  Transform transform(const Transform& t) const;
};
