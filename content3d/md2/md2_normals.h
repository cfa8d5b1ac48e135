// The vertex normal table of the MD2 format: 162 unit vectors that a packed
// frame vertex names by its normal byte. Models use it in their own axis
// order, each entry (x, y, z) of the format as (y, z, x), like every other
// vector an MD2 file holds.
#pragma once

#include "engine3d/geom/geom_vector.h"

inline constexpr int kMD2NormalCount = 162;

// Entry index (0 .. 161) in model axis order.
const Vector& md2Normal(int index);
// Entry index as the format lists it.
const Vector& md2FileNormal(int index);
