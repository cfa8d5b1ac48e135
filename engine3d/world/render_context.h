// RenderContext: what Model::render receives for one camera pass: the pass
// camera's world transform (reflected in a mirror pass), its frustum in world
// space and in camera space, and whether the pass is mirrored.
#pragma once

#include "engine3d/geom/frustum.h"

struct RenderContext {
  Transform camera;
  Frustum worldFrustum;
  Frustum cameraFrustum;
  bool mirrored = false;
};
