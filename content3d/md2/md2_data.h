// MD2Data: a frame-animated model read from an MD2 file ("IDP2", version 8):
// key frames that pack every vertex into three position bytes and a normal
// byte, one texture coordinate per vertex, and one device mesh whose triangles
// are written at load and whose vertices every draw rewrites from the frames.
// Corners that share a position and a texture coordinate are welded into one
// vertex. The frames stay as the file packs them, in the file's bytes; a
// vertex is unpacked when it is asked for. Skins and the file's drawing commands are not read: the model is
// textured through its brush. An MD2Model and all its copies share one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content3d/md2/md2_normals.h"
#include "engine3d/geom/geometry.h"

class DeviceMesh;
class GraphicsDevice;

// One key frame, in the bytes its MD2Data keeps.
struct MD2Frame {
  Vector scale, translate;           // model axis order
  const uint8_t* packed = nullptr;   // the file's vertices: x, y, z, normal index in file order
  const uint16_t* welded = nullptr;  // the file vertex of each welded vertex (shared by all frames)

  // byte * scale + translate on each model axis, of welded vertex `vertex`.
  Vector position(int vertex) const {
    const uint8_t* p = packed + size_t(welded[vertex]) * 4;
    return {float(p[1]) * scale.x + translate.x, float(p[2]) * scale.y + translate.y,
            float(p[0]) * scale.z + translate.z};
  }
  const Vector& normal(int vertex) const { return md2Normal(packed[size_t(welded[vertex]) * 4 + 3]); }
};

struct MD2TexCoord {
  float u, v;
};

class MD2Data {
public:
  // The most welded vertices: the device mesh has 16-bit indices.
  static constexpr int kMaxVertices = 65536;

  // Reads the file. One that cannot be read, or whose header, counts, offsets
  // or indices do not hold together, gives data without frames.
  explicit MD2Data(const std::string& file);
  // Frees the device mesh while the graphics device that made it is open.
  ~MD2Data();
  MD2Data(const MD2Data&) = delete;
  MD2Data& operator=(const MD2Data&) = delete;

  bool isLoaded() const { return frameCount_ > 0; }
  // Bounds of every vertex of every frame.
  const Box& getBox() const { return box_; }
  // None without an open graphics device or without triangles.
  DeviceMesh* getMesh() const { return mesh_; }
  int frameCount() const { return frameCount_; }
  int vertexCount() const { return vertexCount_; }
  int triangleCount() const { return triangleCount_; }
  const std::vector<MD2Frame>& frames() const { return frames_; }
  // One per welded vertex, in skin units (s / skin width, t / skin height).
  const std::vector<MD2TexCoord>& texCoords() const { return texCoords_; }

private:
  bool read(std::vector<uint16_t>& triangles);
  void makeMesh(const std::vector<uint16_t>& triangles);

  // What the frames point into: the file, and the file vertex of each welded vertex.
  std::vector<uint8_t> bytes_;
  std::vector<uint16_t> positionOf_;
  Box box_;
  DeviceMesh* mesh_ = nullptr;
  GraphicsDevice* meshDevice_ = nullptr;
  int frameCount_ = 0;
  int vertexCount_ = 0;
  int triangleCount_ = 0;
  std::vector<MD2Frame> frames_;
  std::vector<MD2TexCoord> texCoords_;
};
