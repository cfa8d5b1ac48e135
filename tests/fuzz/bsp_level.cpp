// A BSP level file as LoadBSP reads it, then used as a program uses one:
// camera passes drawn through a scene from inside and around the level, both
// lighting looks, sphere sweeps through it and visibility queries.
#include "content3d/bsp/bsp_model.h"
#include "engine3d/world/camera.h"
#include "engine3d/geom/collision.h"
#include "engine3d/world/render_context.h"
#include "engine3d/scene/scene.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fakes/recording_device.h"

namespace {

RenderContext passFrom(const Vector& eye, float yaw) {
  Camera camera;
  camera.setViewport(0, 0, 64, 48);
  camera.setLocalPosition(eye);
  camera.setLocalRotation(quatYaw(yaw));
  RenderContext rc;
  rc.camera = camera.getWorldTransform();
  rc.cameraFrustum = camera.getFrustum();
  rc.worldFrustum.setTransformed(rc.cameraFrustum, rc.camera);
  return rc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::headlessDevice();
  const std::string path = fuzz::writeInput(data, size, "level.bsp");
  std::unique_ptr<BSPModel> level = loadBSP(path, float(size % 5) / 4);
  if (!level) return 0;
  BSPData& bsp = level->getData();
  const Box& box = bsp.getRoot()->box;
  const Vector centre = box.centre();
  const Vector eyes[] = {centre, box.min, box.max, {0, 0, 0}};
  RecordingDevice device;
  Scene scene(nullptr, &device, nullptr);
  for (bool lighting : {true, false}) {
    bsp.setLighting(lighting);
    for (const Vector& eye : eyes)
      for (float yaw : {0.0f, 2.0f}) bsp.render(scene, Transform(), passFrom(eye, yaw));
  }
  for (const Vector& from : eyes) {
    Collision c;
    bsp.collide({from, centre.sub(from).add({1, 2, 3})}, 0.5f, c, Transform());
    const int cluster = bsp.clusterAt(from);
    bsp.clusterVisible(cluster, bsp.clusterAt(centre));
  }
  return 0;
}
