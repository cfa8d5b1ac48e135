// Mirror: marks a reflecting plane for the world renderer, the plane spanned by
// its world x and z axes through its world position. Nothing added to Object.
#pragma once

#include "engine3d/world/object.h"

class Mirror : public Object {
public:
  Mirror() = default;
  Entity* clone() const override { return new Mirror(*this); }
  Mirror* asMirror() override { return this; }
};
