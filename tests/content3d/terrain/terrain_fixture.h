// The mesh tests' world over a recording device with a camera looking down,
// the triangles a frame drew for a terrain (read back from its mesh), and a
// repeatable bumpy grid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "content3d/terrain/terrain_entity.h"
#include "content3d/terrain/terrain_working_state.h"
#include "engine3d/scene/device_mesh.h"
#include "tests/engine3d/mesh/mesh_fixture.h"

struct DrawnTriangle {
  Vector p[3];
  Vector centroid() const { return p[0].add(p[1]).add(p[2]).scaled(1.0f / 3); }
};

class TerrainScene : public MeshFixture {
protected:
  // The camera at p looking straight down with a view almost 180 degrees wide,
  // so that everything below it is in view.
  void lookDownFrom(const Vector& p) {
    camera.setLocalPosition(p);
    camera.setLocalRotation(quatPitch(kHalfPi));
    camera.setZoom(0.01f);
    camera.setRange(0.1f, 10000);
  }

  // One frame; the triangles drawn from the terrain's mesh, in drawing order.
  std::vector<DrawnTriangle> frame(Terrain& t) {
    std::vector<DrawnTriangle> out;
    const auto& draws = renderFrame();
    DeviceMesh* mesh = t.data().getDeviceMesh();
    for (const auto& d : draws) {
      if (!mesh || d.vertices != mesh->vertices()) continue;
      for (int n = 0; n < d.triangleCount; ++n) {
        DrawnTriangle tri;
        for (int k = 0; k < 3; ++k) {
          const DeviceVertex& v = mesh->vertices()[mesh->indices()[3 * n + k]];
          tri.p[k] = {v.x, v.y, v.z};
        }
        out.push_back(tri);
      }
    }
    return out;
  }
};

// Heights from a small linear congruential generator, the same every run.
inline void fillBumpy(Terrain& t, uint32_t seed) {
  for (int z = 0; z < t.getSize(); ++z)
    for (int x = 0; x < t.getSize(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      t.setHeight(x, z, float(seed >> 24) / 255.0f, false);
    }
}

// Every node is back on the free list after a render or a collision.
inline bool allNodesFree() { return terrainState().freeNodeCount() == terrainState().nodeCapacity(); }
