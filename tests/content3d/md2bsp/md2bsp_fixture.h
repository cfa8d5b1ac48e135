// What the MD2 and BSP tests share: a graphics device over a memory display
// published as the active device, a directory of their own for the files they
// write, and the render context of a camera pass.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine3d/world/camera.h"
#include "engine3d/world/render_context.h"
#include "tests/engine3d/scene/scene_fixture.h"

class ContentFixture : public DeviceFixture {
protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("torva_md2bsp_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    DeviceFixture::TearDown();
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  std::filesystem::path dir;
};

// A camera pass from eye, turned by yaw degrees (0 looks along +z), 90
// degrees across a 64 x 48 viewport.
inline RenderContext passFrom(const Vector& eye, float yawDegrees = 0) {
  Camera camera;
  camera.setViewport(0, 0, 64, 48);
  camera.setLocalPosition(eye);
  camera.setLocalRotation(quatYaw(yawDegrees * kDegToRad));
  RenderContext rc;
  rc.camera = camera.getWorldTransform();
  rc.cameraFrustum = camera.getFrustum();
  rc.worldFrustum.setTransformed(rc.cameraFrustum, rc.camera);
  return rc;
}
