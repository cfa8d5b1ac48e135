// The engine's value types in one include: Vector, Quat, Matrix, Transform,
// Box, Plane and LineSegment with the two scratch rings.
#pragma once

#include "engine3d/geom/geom_box.h"
#include "engine3d/geom/geom_matrix.h"
#include "engine3d/geom/geom_plane.h"
#include "engine3d/geom/geom_quat.h"
#include "engine3d/geom/geom_transform.h"
#include "engine3d/geom/geom_vector.h"
