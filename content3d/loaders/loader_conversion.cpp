// Conversion set-up and the conjugation of transforms by the conversion.
#include "content3d/loaders/loader_conversion.h"

#include "content3d/loaders/mesh_loader.h"

void LoaderConversion::setUp(const Transform& c, int mode) {
  conversion = c;
  const bool identity = c.matrix.nearlyEquals(Matrix()) && c.position.nearlyEquals(Vector());
  convert = !identity;
  // Two mirrored axes cancel: a scale of (1, 1, -1) has determinant -1 and flips, (-1, -1, 1) has
  // +1 and does not.
  flipWinding = convert && c.matrix.determinant() < 0;
  noAnimation = (mode & kLoadNoAnimation) != 0;
  animationOnly = (mode & kLoadAnimationOnly) != 0;
}

Transform LoaderConversion::transform(const Transform& t) const {
  if (!convert) return t;
  // Undoing the conversion first lets the result act on already converted points; in a
  // parent-child product the inner inverse and conversion cancel.
  const Transform inverse = conversion.inverse();
  return conversion.mul(t).mul(inverse);
}
