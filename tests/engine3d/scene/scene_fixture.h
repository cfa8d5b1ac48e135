// A graphics device over a memory display, published as the active device so
// that textures take their canvases from it, and small meshes to draw.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine3d/scene/device_mesh.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "platform/video/display.h"

class DeviceFixture : public ::testing::Test {
protected:
  void SetUp() override { open(64, 48, platform::kX8R8G8B8); }
  void TearDown() override {
    activeGraphicsDevice = nullptr;
    device.reset();
  }
  void open(int w, int h, const platform::PixelLayout& layout) {
    activeGraphicsDevice = nullptr;
    device.reset();
    device = std::make_unique<GraphicsDevice>(nullptr, std::make_unique<platform::NullDisplay>(w, h, layout));
    activeGraphicsDevice = device.get();
  }

  std::unique_ptr<GraphicsDevice> device;
};

// A quad facing the camera (normal -z) at depth z, from (x0, y0) to (x1, y1),
// drawn as two clockwise triangles; u runs 0..1 left to right, v 0..1 top down.
inline DeviceMesh* makeQuad(GraphicsDevice& gd, float x0, float y0, float x1, float y1, float z,
                            uint32_t color = 0xFFFFFFFFu) {
  DeviceMesh* m = createMesh(gd, 4, 2);
  DeviceVertex* v = m->lock();
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y1, y1, y0, y0};
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) v[i] = {xs[i], ys[i], z, 0, 0, -1, color, us[i], vs[i], us[i], vs[i]};
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  std::copy(idx, idx + 6, m->indices());
  m->unlock();
  return m;
}
