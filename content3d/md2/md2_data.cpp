// Reading an MD2 file: the header and its checks, welding the triangle corners
// into vertices, the key frames in model axis order, and the device mesh with
// the triangles written once.
#include "content3d/md2/md2_data.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "content3d/loaders/file_bytes.h"
#include "content3d/md2/md2_normals.h"
#include "engine3d/scene/device_mesh.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"

namespace {

constexpr int32_t kMagic = 0x32504449; // "IDP2"
constexpr int32_t kVersion = 8;
constexpr int64_t kFrameHeaderSize = 40; // scale, translate, name
// Frames stay packed in memory; a file that asks for more than this is refused.
constexpr int64_t kMaxFrameBytes = 256ll << 20;

// Whether count records of recordSize bytes from offset lie inside the file.
bool recordsInside(const std::vector<uint8_t>& bytes, int32_t offset, int32_t count, int64_t recordSize) {
  return count >= 0 && spanInside(bytes.size(), offset, count * recordSize);
}

Vector vectorAt(const uint8_t* p) { return {valueAt<float>(p), valueAt<float>(p + 4), valueAt<float>(p + 8)}; }

// File order (x, y, z) to model order (y, z, x).
Vector modelAxes(const Vector& v) { return {v.y, v.z, v.x}; }

} // namespace

Vector MD2Frame::position(int vertex) const {
  const MD2PackedVertex& v = vertices[size_t(vertex)];
  return {float(v.x) * scale.x + translate.x, float(v.y) * scale.y + translate.y,
          float(v.z) * scale.z + translate.z};
}

const Vector& MD2Frame::normal(int vertex) const { return md2Normal(vertices[size_t(vertex)].normal); }

MD2Data::MD2Data(const std::string& file) {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> triangles;
  bool ok = false;
  try {
    ok = readFileBytes(file, bytes) && read(bytes, triangles);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    box_.clear();
    frameCount_ = vertexCount_ = triangleCount_ = 0;
    frames_.clear();
    texCoords_.clear();
    return;
  }
  makeMesh(triangles);
}

MD2Data::~MD2Data() {
  if (mesh_ && meshDevice_ && meshDevice_ == activeGraphicsDevice) meshDevice_->freeMesh(mesh_);
}

bool MD2Data::read(const std::vector<uint8_t>& bytes, std::vector<uint16_t>& triangles) {
  int32_t h[17];
  if (bytes.size() < sizeof h) return false;
  std::memcpy(h, bytes.data(), sizeof h);
  if (h[0] != kMagic || h[1] != kVersion) return false;
  const int32_t skinWidth = h[2], skinHeight = h[3], positionCount = h[6], texCoordCount = h[7];
  const int32_t triangleCount = h[8], frameCount = h[10];
  const int32_t texCoordsOffset = h[12], trianglesOffset = h[13], framesOffset = h[14];

  // Every count, offset and index is checked before it is used.
  if (skinWidth <= 0 || skinHeight <= 0 || !recordsInside(bytes, 0, positionCount, 4)) return false;
  const int64_t frameBytes = kFrameHeaderSize + int64_t(positionCount) * 4;
  if (!recordsInside(bytes, texCoordsOffset, texCoordCount, 4) ||
      !recordsInside(bytes, trianglesOffset, triangleCount, 12) ||
      !recordsInside(bytes, framesOffset, frameCount, frameBytes))
    return false;
  const uint8_t* coords = bytes.data() + texCoordsOffset;
  const float su = 1.0f / float(skinWidth), sv = 1.0f / float(skinHeight);

  // Welding: one vertex per distinct (position, texture coordinate) pair, in
  // the order the triangle corners first use them.
  std::unordered_map<uint32_t, int> welded;
  std::vector<uint16_t> positionOf;
  triangles.resize(size_t(triangleCount) * 3);
  for (int t = 0; t < triangleCount; ++t) {
    const uint8_t* corners = bytes.data() + trianglesOffset + int64_t(t) * 12;
    for (int k = 0; k < 3; ++k) {
      const auto position = valueAt<uint16_t>(corners + 2 * k), coord = valueAt<uint16_t>(corners + 6 + 2 * k);
      if (position >= positionCount || coord >= texCoordCount) return false;
      auto [it, added] = welded.try_emplace(uint32_t(position) << 16 | coord, int(positionOf.size()));
      if (added) {
        if (positionOf.size() >= size_t(kMaxVertices)) return false;
        positionOf.push_back(position);
        const uint8_t* st = coords + size_t(coord) * 4;
        texCoords_.push_back({float(valueAt<int16_t>(st)) * su, float(valueAt<int16_t>(st + 2)) * sv});
      }
      triangles[size_t(t) * 3 + size_t(k)] = uint16_t(it->second);
    }
  }
  vertexCount_ = int(positionOf.size());
  if (int64_t(frameCount) * vertexCount_ * 4 > kMaxFrameBytes) return false;

  frames_.resize(size_t(frameCount));
  for (int f = 0; f < frameCount; ++f) {
    const uint8_t* rec = bytes.data() + framesOffset + int64_t(f) * frameBytes;
    MD2Frame& frame = frames_[size_t(f)];
    frame.scale = modelAxes(vectorAt(rec));
    frame.translate = modelAxes(vectorAt(rec + 12));
    const uint8_t* packed = rec + kFrameHeaderSize; // after the name
    frame.vertices.resize(size_t(vertexCount_));
    // The packed coordinates' least and greatest along each axis. A position
    // is coordinate * scale + translate, which never runs against the order of
    // the coordinates (rounding keeps order), so the frame's box is the box
    // of the two points they give.
    // Locals throughout: stores of bytes may alias any member.
    uint8_t lx = 255, ly = 255, lz = 255, hx = 0, hy = 0, hz = 0;
    MD2PackedVertex* out = frame.vertices.data();
    const uint16_t* positions = positionOf.data();
    const int count = vertexCount_;
    for (int v = 0; v < count; ++v) {
      const uint8_t* p = packed + size_t(positions[v]) * 4;
      const uint8_t x = p[1], y = p[2], z = p[0], normal = p[3];
      if (normal >= kMD2NormalCount) return false;
      out[v] = {x, y, z, normal};
      lx = std::min(lx, x), hx = std::max(hx, x);
      ly = std::min(ly, y), hy = std::max(hy, y);
      lz = std::min(lz, z), hz = std::max(hz, z);
    }
    const MD2PackedVertex low{lx, ly, lz, 0}, high{hx, hy, hz, 0};
    if (vertexCount_ > 0)
      for (const MD2PackedVertex& corner : {low, high})
        box_.update({float(corner.x) * frame.scale.x + frame.translate.x,
                     float(corner.y) * frame.scale.y + frame.translate.y,
                     float(corner.z) * frame.scale.z + frame.translate.z});
  }
  frameCount_ = frameCount;
  triangleCount_ = triangleCount;
  return frameCount_ > 0; // nothing to draw without frames
}

void MD2Data::makeMesh(const std::vector<uint16_t>& triangles) {
  GraphicsDevice* device = activeGraphicsDevice;
  if (!device || vertexCount_ == 0 || triangleCount_ == 0) return;
  mesh_ = createMesh(*device, vertexCount_, triangleCount_);
  if (!mesh_) return;
  meshDevice_ = device;
  // Corners are written 0, 2, 1: the format winds its triangles the other way
  // round from the scene.
  mesh_->lock();
  uint16_t* out = mesh_->indices();
  for (size_t t = 0; t < size_t(triangleCount_); ++t) {
    out[3 * t] = triangles[3 * t];
    out[3 * t + 1] = triangles[3 * t + 2];
    out[3 * t + 2] = triangles[3 * t + 1];
  }
  mesh_->unlock();
}
