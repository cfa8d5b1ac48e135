// Camera settings, the lazily rebuilt frustum, programming the scene and the
// screen mapping of the camera commands.
#include "engine3d/world/camera.h"

#include "engine3d/scene/scene.h"

// Keeps a camera's projection and viewport settings and derives the view window from them on
// demand. The setters here only clear frustumValid_. applyToScene(), project() and unproject()
// call getFrustum() first because they read frustumWidth_ and frustumHeight_ directly.
void Camera::setZoom(float zoom) {
  zoom_ = zoom;
  frustumValid_ = false;
}

void Camera::setRange(float near, float far) {
  near_ = near, far_ = far;
  frustumValid_ = false;
}

void Camera::setViewport(int x, int y, int width, int height) {
  vpX_ = x, vpY_ = y, vpWidth_ = width, vpHeight_ = height;
  frustumValid_ = false;
}

const Frustum& Camera::getFrustum() {
  if (!frustumValid_) {
    float aspect = float(vpHeight_) / float(vpWidth_);
    // Near 1, zoom 1 and an 800 by 600 viewport give a window 2 wide and 1.5 high; the viewport
    // width and zoom must not be zero.
    frustumWidth_ = 2 * near_ / zoom_;
    frustumHeight_ = aspect * frustumWidth_;
    frustum_.build(near_, far_, frustumWidth_, frustumHeight_);
    frustumValid_ = true;
  }
  return frustum_;
}

void Camera::applyToScene(Scene& scene) {
  getFrustum();
  scene.setViewport(vpX_, vpY_, vpWidth_, vpHeight_);
  scene.clear(clsColor_, 1.0f, 1.0f, clearColor_, clearDepth_);
  scene.setProjection(near_, far_, frustumWidth_, frustumHeight_);
  scene.setFogRange(fogNear_, fogFar_);
  scene.setFogColor(fogColor_);
  scene.setFogMode(fogMode_);
}

void Camera::project(const Vector& c, float& x, float& y) {
  getFrustum();
  // The point is scaled onto the near plane, then mapped so that the view axis lands in the
  // viewport's middle; y is flipped because pixels count downwards.
  x = ((c.x * near_ / c.z) / frustumWidth_ + 0.5f) * float(vpWidth_);
  y = (0.5f - (c.y * near_ / c.z) / frustumHeight_) * float(vpHeight_);
}

Vector Camera::unproject(float x, float y) {
  getFrustum();
  return {(x / float(vpWidth_) - 0.5f) * frustumWidth_ / near_ * far_,
          (0.5f - y / float(vpHeight_)) * frustumHeight_ / near_ * far_, far_};
}
