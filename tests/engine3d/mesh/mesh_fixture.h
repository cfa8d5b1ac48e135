// A graphics device for the device meshes (published as the active device)
// and a world that draws through a scene over a recording device, with one
// camera; plus small builders for surfaces.
#pragma once

#include <memory>

#include "engine3d/world/camera.h"
#include "engine3d/mesh/mesh_model.h"
#include "engine3d/scene/scene.h"
#include "engine3d/world/world.h"
#include "tests/support/fakes/recording_device.h"
#include "tests/engine3d/world/geom_expect.h"
#include "tests/engine3d/scene/scene_fixture.h"

class MeshFixture : public DeviceFixture {
protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    fake.caps.maxSimultaneousTextures = 2;
    scene = std::make_unique<Scene>(nullptr, &fake, nullptr);
    world = std::make_unique<World>(scene.get());
    camera.setViewport(0, 0, 64, 64);
    world->add(&camera);
  }
  void TearDown() override {
    world.reset();
    scene.reset();
    DeviceFixture::TearDown();
  }
  // One frame; the draws it made.
  const std::vector<RecordedDraw>& renderFrame() {
    fake.draws.clear();
    world->render(1);
    return fake.draws;
  }

  RecordingDevice fake;
  std::unique_ptr<Scene> scene;
  std::unique_ptr<World> world;
  Camera camera; // at the origin looking down +z
};

inline SurfaceVertex vertexAt(float x, float y, float z) {
  SurfaceVertex v;
  v.coords = {x, y, z};
  return v;
}

inline SurfaceTriangle tri(int a, int b, int c) { return {{uint16_t(a), uint16_t(b), uint16_t(c)}}; }

// A triangle facing -z at depth z: seen from a camera looking down +z.
inline MeshSurface* addFacingTriangle(MeshModel& m, float z, const Brush& brush = Brush()) {
  MeshSurface* s = m.createSurface(brush);
  s->addVertex(vertexAt(-1, 1, z));
  s->addVertex(vertexAt(1, 1, z));
  s->addVertex(vertexAt(1, -1, z));
  s->addTriangle(tri(0, 1, 2));
  return s;
}
