// Listener: the ear of 3D sound. It hands its factors to the audio object when
// made, its pose after every rendered frame, and resets the audio listener to
// the rest pose when it goes. Without audio it is a plain object.
#pragma once

#include "engine3d/world/object.h"

class Listener : public Object {
public:
  Listener(float rolloff, float doppler, float distance);
  // A copy does not set the factors again.
  Listener(const Listener& other) = default;
  ~Listener() override;

  Entity* clone() const override { return new Listener(*this); }
  Listener* asListener() override { return this; }

  // Position, velocity of the last update, and the unit k and j axes.
  void update();
};
