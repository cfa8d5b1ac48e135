// DeviceLight: one light description owned by the Scene. A light entity makes it
// through Scene::createLight, sets its colour, range, cone and, every frame, its
// position and direction; the Scene loads it into the device when a frame starts.
#pragma once

#include "engine3d/geom/geom_vector.h"
#include "platform/render/render_device.h"

class Scene;

class DeviceLight {
public:
  // Light type 2 is a point light, 3 a spot light, anything else directional.
  DeviceLight(Scene* scene, int type);
  DeviceLight(const DeviceLight&) = delete;
  DeviceLight& operator=(const DeviceLight&) = delete;

  // Moves the light between the scene's on-set and off-set.
  void enable(bool on);
  // Diffuse colour; its alpha and the specular colour stay.
  void setColor(const Vector& color);
  // Linear attenuation = 1 / range; the range field keeps its default.
  void setRange(float range);
  void setPosition(const Vector& position);
  void setDirection(const Vector& direction);
  // Inner and outer cone angles, radians.
  void setConeAngles(float theta, float phi);

  const platform::LightDesc& desc() const { return light_; }
  Scene* getScene() const { return scene_; }

private:
  platform::LightDesc light_;
  Scene* scene_;
};
