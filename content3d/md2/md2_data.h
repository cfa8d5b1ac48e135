// MD2Data: a frame-animated model read from an MD2 file ("IDP2", version 8):
// key frames that pack every vertex into three position bytes and a normal
// byte, one texture coordinate per vertex, and one device mesh whose triangles
// are written at load and whose vertices every draw rewrites from the frames.
// Corners that share a position and a texture coordinate are welded into one
// vertex. Skins and the file's drawing commands are not read: the model is
// textured through its brush. An MD2Model and all its copies share one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine3d/geom/geometry.h"

class DeviceMesh;
class GraphicsDevice;

// A frame vertex as the file packs it, with its bytes in model axis order.
struct MD2PackedVertex {
  uint8_t x, y, z, normal;
};

struct MD2Frame {
  Vector scale, translate;               // model axis order
  std::vector<MD2PackedVertex> vertices; // one per welded vertex

  // byte * scale + translate on each axis.
  Vector position(int vertex) const;
  const Vector& normal(int vertex) const;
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
  bool read(const std::vector<uint8_t>& bytes, std::vector<uint16_t>& triangles);
  void makeMesh(const std::vector<uint16_t>& triangles);

  Box box_;
  DeviceMesh* mesh_ = nullptr;
  GraphicsDevice* meshDevice_ = nullptr;
  int frameCount_ = 0;
  int vertexCount_ = 0;
  int triangleCount_ = 0;
  std::vector<MD2Frame> frames_;
  std::vector<MD2TexCoord> texCoords_;
};
