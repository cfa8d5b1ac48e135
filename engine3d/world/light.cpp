// The light entity over its device light.
#include "engine3d/world/light.h"

#include "engine3d/scene/scene.h"

// Forwards light settings to a device light that the scene creates here and takes back in the
// destructor, so the scene must outlive this object.
Light::Light(Scene& scene, int type) : scene_(scene), light_(scene.createLight(type)) {}

Light::~Light() { scene_.freeLight(light_); }

void Light::enable(bool on) { light_->enable(on); }

void Light::setRange(float range) { light_->setRange(range); }

void Light::setColor(const Vector& color) { light_->setColor(color); }

void Light::setConeAngles(float inner, float outer) { light_->setConeAngles(inner, outer); }

bool Light::beginRender(float tween) {
  // Comes first because renderTransform_ is read below.
  Object::beginRender(tween);
  light_->setPosition(renderTransform_.position);
  light_->setDirection(renderTransform_.matrix.k);
  return true;
}
