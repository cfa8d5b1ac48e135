// Device meshes held in memory until the 3D layer uploads them.
#include "engine3d/scene/device_mesh.h"

// Keeps vertices and triangle indices in zero-filled arrays of fixed size, and counts a change at
// the unlock that closes a lock.
DeviceMesh::DeviceMesh(GraphicsDevice* device, int maxVertices, int maxTriangles)
    : device_(device), maxVertices_(maxVertices), maxTriangles_(maxTriangles),
      vertices_(new DeviceVertex[size_t(maxVertices)]()),
      indices_(new uint16_t[size_t(maxTriangles) * 3]()) {}

DeviceVertex* DeviceMesh::lock() {
  locked_ = true;
  return vertices_.get();
}

void DeviceMesh::unlock() {
  // Without an open lock nothing is counted, so an extra unlock causes no new upload.
  if (!locked_) return;
  locked_ = false;
  modified.store(modified.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

DeviceMesh* createMesh(GraphicsDevice& device, int maxVertices, int maxTriangles) {
  constexpr uint64_t kMaxMeshBytes = 256ull << 20;
  if (maxVertices <= 0 || maxTriangles <= 0) return nullptr;
  // Summed in 64 bits so large capacities cannot wrap past the limit; 6 bytes are three 16-bit
  // indices.
  const uint64_t bytes = uint64_t(maxVertices) * sizeof(DeviceVertex) + uint64_t(maxTriangles) * 6;
  if (bytes > kMaxMeshBytes) return nullptr;
  auto mesh = std::make_unique<DeviceMesh>(&device, maxVertices, maxTriangles);
  DeviceMesh* made = mesh.get();
  device.adoptMesh(std::move(mesh));
  return made;
}
