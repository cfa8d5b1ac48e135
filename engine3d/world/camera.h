// Camera: the object through which RenderWorld draws. It carries a viewport on
// the render target, a perspective projection (near and far range, zoom),
// clear settings and linear fog, and keeps its view volume as a Frustum in
// its own space, rebuilt only when zoom, range or viewport change.
#pragma once

#include "engine3d/geom/frustum.h"
#include "engine3d/world/object.h"

class Scene;

class Camera : public Object {
public:
  Camera() = default;

  Camera* asCamera() override { return this; }
  // A copy of a camera is a plain Object (the inherited clone).

  void setZoom(float zoom);
  void setRange(float near, float far);
  void setViewport(int x, int y, int width, int height);
  void setClsColor(const Vector& color) { clsColor_ = color; }
  void setClsMode(bool clearColor, bool clearDepth) { clearColor_ = clearColor, clearDepth_ = clearDepth; }
  void setFogColor(const Vector& color) { fogColor_ = color; }
  void setFogRange(float near, float far) { fogNear_ = near, fogFar_ = far; }
  void setFogMode(int mode) { fogMode_ = mode; }

  // The camera-space frustum, rebuilt first when the projection changed.
  const Frustum& getFrustum();
  float getZoom() const { return zoom_; }
  float getNear() const { return near_; }
  float getFar() const { return far_; }
  // Valid after getFrustum: the view window at the near distance.
  float getFrustumWidth() const { return frustumWidth_; }
  float getFrustumHeight() const { return frustumHeight_; }
  void getViewport(int& x, int& y, int& width, int& height) const {
    x = vpX_, y = vpY_, width = vpWidth_, height = vpHeight_;
  }
  bool frustumValid() const { return frustumValid_; }

  // Viewport, clearing, projection and fog for this camera's passes.
  void applyToScene(Scene& scene);

  // Screen mapping: a camera-space point (0 < z <= far) to viewport pixels
  // from the viewport's top left, and a viewport point to the camera-space
  // direction that reaches the far plane there.
  void project(const Vector& c, float& x, float& y);
  Vector unproject(float x, float y);

private:
  float zoom_ = 1;
  int vpX_ = 0, vpY_ = 0, vpWidth_ = 0, vpHeight_ = 0;
  Vector clsColor_;
  bool clearColor_ = true, clearDepth_ = true;
  Vector fogColor_;
  float fogNear_ = 1, fogFar_ = 1000;
  int fogMode_ = 0;
  float near_ = 1, far_ = 1000;
  float frustumWidth_ = 0, frustumHeight_ = 0;
  Frustum frustum_;
  bool frustumValid_ = false;
};
