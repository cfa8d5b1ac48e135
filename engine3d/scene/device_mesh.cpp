// Device meshes held in memory until the 3D layer uploads them.
#include "media/gfx/device_mesh.h"

DeviceMesh::DeviceMesh(GraphicsDevice* device, int maxVertices, int maxTriangles)
    : device_(device), maxVertices_(maxVertices), maxTriangles_(maxTriangles),
      vertices_(new DeviceVertex[size_t(maxVertices)]()),
      indices_(new uint16_t[size_t(maxTriangles) * 3]()) {}

DeviceVertex* DeviceMesh::lock() {
  locked_ = true;
  return vertices_.get();
}

void DeviceMesh::unlock() {
  if (!locked_) return;
  locked_ = false;
  modified.store(modified.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
