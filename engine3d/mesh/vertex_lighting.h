// Baking a light into a mesh's vertex colours (LightMesh): an ambient term
// added to every vertex, or a point light that brightens each vertex by the
// cosine between its normal and the light times range over distance.
#pragma once

#include "engine3d/geom/geom_vector.h"

class MeshModel;

// Position in the mesh's own space, colour 0..1 per channel. Nothing is
// clamped, so repeated calls accumulate; uploads saturate at 255.
void lightMesh(MeshModel& mesh, const Vector& position, const Vector& color, float range);
