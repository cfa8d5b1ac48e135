// Ready-made meshes built in code: cube, sphere, cylinder and cone, each
// centred on the origin and filling the box from -1 to +1, with black
// vertices, bone 0, the same u, v in both coordinate sets, and every triangle
// wound so that (second - first) x (third - first) points out of the shape.
#pragma once

#include <memory>

#include "engine3d/mesh/mesh_model.h"

// One surface of 24 vertices and 12 triangles, four vertices per face.
std::unique_ptr<MeshModel> createCube(const Brush& brush);
// segments >= 2: 2 * segments columns, poles at y = +1 and -1, seam at +z.
std::unique_ptr<MeshModel> createSphere(const Brush& brush, int segments);
// segments >= 3: a tube surface and, when solid, a surface with both caps.
std::unique_ptr<MeshModel> createCylinder(const Brush& brush, int segments, bool solid);
// segments >= 3: apex at y = +1; a side surface and, when solid, the base.
std::unique_ptr<MeshModel> createCone(const Brush& brush, int segments, bool solid);
