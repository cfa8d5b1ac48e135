// Transform products and inverses in the scratch ring; lines and boxes carried.
#include "engine3d/geom/geom_transform.h"

ScratchRing<Transform> scratchTransforms;

void initScratchTransforms() { scratchTransforms.reset(); }

const Transform& Transform::mul(const Transform& b) const {
  Vector p = matrix.apply(b.position).add(position); // before b's slot can be reused
  Transform& r = scratchTransforms.take();
  r.matrix = matrix.mul(b.matrix);
  r.position = p;
  return r;
}

const Transform& Transform::inverse() const {
  const Matrix& inv = matrix.inverse();
  Vector p = inv.apply(position.negated());
  Transform& r = scratchTransforms.take();
  r.matrix = inv;
  r.position = p;
  return r;
}

LineSegment Transform::applyLine(const LineSegment& l) const {
  Vector o = apply(l.o);
  return {o, apply(l.o.add(l.dir)).sub(o)};
}

Box Transform::applyBox(const Box& b) const {
  Box r;
  for (int n = 0; n < 8; ++n) r.update(apply(b.corner(n)));
  return r;
}
