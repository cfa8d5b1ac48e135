// Device meshes: a vertex store of fixed capacity in the device vertex format
// and a 16-bit triangle index array. The graphics device makes and frees them;
// surfaces, sprites and the 3D content fill them and the 3D layer uploads them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/gfx/graphics_device.h"

// Position, normal, ARGB colour and two texture-coordinate sets: 44 bytes.
struct DeviceVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
  float u0, v0;
  float u1, v1;
};
static_assert(sizeof(DeviceVertex) == 44);

class DeviceMesh final : public DeviceResource {
public:
  // Capacities must be positive and small enough for their arrays (see
  // createMesh, which checks them).
  DeviceMesh(GraphicsDevice* device, int maxVertices, int maxTriangles);

  GraphicsDevice* getDevice() const { return device_; }
  int getMaxVertices() const { return maxVertices_; }
  int getMaxTriangles() const { return maxTriangles_; }

  // Vertices are written between lock and unlock; each unlock counts a change.
  DeviceVertex* lock();
  void unlock();
  DeviceVertex* vertexData() const { return locked_ ? vertices_.get() : nullptr; }
  uint16_t* indices() const { return indices_.get(); }
  const DeviceVertex* vertices() const { return vertices_.get(); }

  // Nothing on Linux loses vertex memory with the display.
  void backup() {}
  void restore() {}

  // Raised by every unlock; the 3D layer compares it with the value it last uploaded.
  std::atomic<int> modified{0};
  std::atomic<int> modifiedAtUpload{-1};

private:
  GraphicsDevice* device_;
  int maxVertices_;
  int maxTriangles_;
  bool locked_ = false;
  std::unique_ptr<DeviceVertex[]> vertices_;
  std::unique_ptr<uint16_t[]> indices_;
};

// A device mesh made on the device, which holds it: null for a capacity of 0 or
// less, or one whose arrays would pass 256 MB.
DeviceMesh* createMesh(GraphicsDevice& device, int maxVertices, int maxTriangles);
