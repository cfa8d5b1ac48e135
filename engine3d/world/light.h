// Light: an object that wraps one device light of the Scene. The light shines
// while it is in the World and follows its entity's tweened pose every frame.
#pragma once

#include "engine3d/world/object.h"

class Scene;
class DeviceLight;

class Light : public Object {
public:
  // Type 2 point, 3 spot, anything else directional; the device light is
  // made by the scene and freed with the light.
  Light(Scene& scene, int type);
  Light(const Light&) = delete;
  ~Light() override;

  Light* asLight() override { return this; }
  // A copy of a light is a plain Object (the inherited clone).

  void enable(bool on);
  void setRange(float range);
  void setColor(const Vector& color);
  // Radians.
  void setConeAngles(float inner, float outer);
  // Position and direction (the unnormalised k axis) from the render transform.
  bool beginRender(float tween) override;

  DeviceLight* getDeviceLight() const { return light_; }

private:
  Scene& scene_;
  DeviceLight* light_; // owned by the scene, freed through it
};
