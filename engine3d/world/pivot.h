// Pivot: an invisible node for grouping and aiming; an Object with nothing added.
#pragma once

#include "engine3d/world/object.h"

class Pivot : public Object {
public:
  Pivot() = default;
  Entity* clone() const override { return new Pivot(*this); }
};
