// Device lights: the defaults of a new light and its setters.
#include "engine3d/scene/device_light.h"

#include <cfloat>
#include <cmath>

#include "engine3d/scene/scene.h"

// Builds a light from fixed defaults and lets its setters change the stored description, never the
// device; Scene::begin loads that description into a device slot, so a change made during a frame
// shows from the next one.
DeviceLight::DeviceLight(Scene* scene, int type) : scene_(scene) {
  using platform::LightKind;
  light_.type = type == 2 ? LightKind::point : type == 3 ? LightKind::spot : LightKind::directional;
  light_.diffuse = {1, 1, 1, 1};
  light_.specular = {1, 1, 1, 0};
  light_.ambient = {0, 0, 0, 0};
  light_.position = {0, 0, 0};
  light_.direction = {0, 0, 1};
  light_.range = std::sqrt(FLT_MAX);
  light_.falloff = 1;
  light_.attenuation0 = 0;
  light_.attenuation1 = 0.001f;
  light_.attenuation2 = 0;
  light_.theta = 0;
  light_.phi = kHalfPi;
}

void DeviceLight::enable(bool on) { scene_->enableLight(this, on); }

void DeviceLight::setColor(const Vector& c) {
  light_.diffuse.r = c.x, light_.diffuse.g = c.y, light_.diffuse.b = c.z;
}

// A range of 1000 gives 0.001, the constructor's default; the range must not be 0.
void DeviceLight::setRange(float range) { light_.attenuation1 = 1.0f / range; }

void DeviceLight::setPosition(const Vector& p) { light_.position = {p.x, p.y, p.z}; }

void DeviceLight::setDirection(const Vector& d) { light_.direction = {d.x, d.y, d.z}; }

void DeviceLight::setConeAngles(float theta, float phi) { light_.theta = theta, light_.phi = phi; }
