// MD2 files written by the tests (and the fuzzing seeds): a header of seventeen
// int32, texture coordinates, triangles and frames, laid out one after another,
// and a small model of two triangles.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

struct MD2Writer {
  struct Frame {
    float scale[3] = {1, 1, 1};
    float translate[3] = {0, 0, 0};
    std::vector<std::array<uint8_t, 4>> vertices; // x, y, z, normal index in file order
  };

  int32_t magic = 0x32504449, version = 8;
  int32_t skinWidth = 256, skinHeight = 256;
  std::vector<std::array<int16_t, 2>> texCoords;
  std::vector<std::array<uint16_t, 6>> triangles; // three positions, three coordinates
  std::vector<Frame> frames;

  // Header field offsets, for the tests that damage a file.
  enum : size_t {
    kPositionCount = 24, kTexCoordCount = 28, kTriangleCount = 32, kFrameCount = 40,
    kTexCoordsOffset = 48, kTrianglesOffset = 52, kFramesOffset = 56,
  };

  std::vector<uint8_t> bytes() const {
    const int32_t positions = frames.empty() ? 0 : int32_t(frames[0].vertices.size());
    const int32_t frameSize = 40 + positions * 4;
    const int32_t st = 68, tris = st + int32_t(texCoords.size()) * 4, fr = tris + int32_t(triangles.size()) * 12;
    const int32_t end = fr + frameSize * int32_t(frames.size());
    const int32_t header[17] = {magic, version, skinWidth, skinHeight, frameSize, 0, positions,
                                int32_t(texCoords.size()), int32_t(triangles.size()), 0, int32_t(frames.size()),
                                end, st, tris, fr, end, end};
    std::vector<uint8_t> out(static_cast<size_t>(end));
    std::memcpy(out.data(), header, sizeof header);
    uint8_t* p = out.data() + st;
    for (const auto& c : texCoords) std::memcpy(p, c.data(), 4), p += 4;
    for (const auto& t : triangles) std::memcpy(p, t.data(), 12), p += 12;
    for (const Frame& f : frames) {
      std::memcpy(p, f.scale, 12), std::memcpy(p + 12, f.translate, 12), std::memset(p + 24, 0, 16);
      p += 40;
      for (const auto& v : f.vertices) std::memcpy(p, v.data(), 4), p += 4;
    }
    return out;
  }
};

inline void putInt(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Four positions and two triangles; position 0 is used with two texture
// coordinates, so five vertices are welded. Frame f is the base shape moved
// by (f, 2f, 3f) in file axes.
inline MD2Writer shapeModel(int frameCount) {
  MD2Writer w;
  w.texCoords = {{0, 0}, {128, 64}, {256, 0}, {0, 256}};
  w.triangles = {{0, 1, 2, 0, 1, 2}, {0, 2, 3, 3, 2, 1}};
  for (int f = 0; f < frameCount; ++f) {
    MD2Writer::Frame frame;
    frame.translate[0] = float(f), frame.translate[1] = float(2 * f), frame.translate[2] = float(3 * f);
    frame.vertices = {{0, 0, 0, 0}, {10, 0, 0, 80}, {0, 10, 0, 161}, {0, 0, 10, 5}};
    w.frames.push_back(frame);
  }
  return w;
}
