// BSP level files written by the tests: the 144-byte header and the lumps the
// level build reads, in the file's own records, and a small level of three
// leaves that most tests start from.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "content3d/bsp/bsp_file.h"

struct BSPWriter {
  struct TextureRecord {
    std::string name;
    int32_t flags = 0, contents = 1;
  };

  int32_t magic = 0x50534249, version = 46;
  std::vector<TextureRecord> textures;
  std::vector<BSPFilePlane> planes;
  std::vector<BSPFileNode> nodes;
  std::vector<BSPFileLeaf> leaves;
  std::vector<int32_t> leafFaces;
  std::vector<BSPFileVertex> vertices;
  std::vector<int32_t> meshVertices;
  std::vector<BSPFileFace> faces;
  std::vector<uint8_t> lightmaps;
  bool visibility = false;
  int32_t clusters = 0, rowSize = 0;
  std::vector<uint8_t> visRows;

  // Where lump n's offset and length stand in the header.
  static size_t lumpEntry(int n) { return 8 + 8 * size_t(n); }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(144, 0);
    std::memcpy(out.data(), &magic, 4);
    std::memcpy(out.data() + 4, &version, 4);
    auto lump = [&](int n, const void* data, size_t size) {
      if (size == 0) return;
      const int32_t entry[2] = {int32_t(out.size()), int32_t(size)};
      std::memcpy(out.data() + lumpEntry(n), entry, 8);
      const uint8_t* p = static_cast<const uint8_t*>(data);
      out.insert(out.end(), p, p + size);
    };
    std::vector<uint8_t> tex;
    for (const TextureRecord& t : textures) {
      uint8_t rec[72] = {};
      std::memcpy(rec, t.name.data(), std::min<size_t>(t.name.size(), 64));
      std::memcpy(rec + 64, &t.flags, 4);
      std::memcpy(rec + 68, &t.contents, 4);
      tex.insert(tex.end(), rec, rec + 72);
    }
    std::vector<uint8_t> vis;
    if (visibility) {
      vis.resize(8);
      std::memcpy(vis.data(), &clusters, 4);
      std::memcpy(vis.data() + 4, &rowSize, 4);
      vis.insert(vis.end(), visRows.begin(), visRows.end());
    }
    lump(1, tex.data(), tex.size());
    lump(2, planes.data(), planes.size() * sizeof(BSPFilePlane));
    lump(3, nodes.data(), nodes.size() * sizeof(BSPFileNode));
    lump(4, leaves.data(), leaves.size() * sizeof(BSPFileLeaf));
    lump(5, leafFaces.data(), leafFaces.size() * 4);
    lump(10, vertices.data(), vertices.size() * sizeof(BSPFileVertex));
    lump(11, meshVertices.data(), meshVertices.size() * 4);
    lump(13, faces.data(), faces.size() * sizeof(BSPFileFace));
    lump(14, lightmaps.data(), lightmaps.size());
    lump(16, vis.data(), vis.size());
    return out;
  }

  int vertex(float x, float y, float z, std::array<uint8_t, 3> rgb = {255, 255, 255}) {
    BSPFileVertex v{};
    v.position[0] = x, v.position[1] = y, v.position[2] = z;
    v.texCoord[0] = x / 64, v.texCoord[1] = y / 64;
    v.lightmapCoord[0] = y / 128 + 0.5f, v.lightmapCoord[1] = z / 128 + 0.5f;
    v.normal[0] = 1;
    v.color[0] = rgb[0], v.color[1] = rgb[1], v.color[2] = rgb[2], v.color[3] = 255;
    vertices.push_back(v);
    return int(vertices.size()) - 1;
  }

  BSPFileFace& face(int type, int texture, int lightmap) {
    BSPFileFace f{};
    f.type = type, f.texture = texture, f.lightmap = lightmap;
    f.firstVertex = int32_t(vertices.size());
    f.firstMeshVertex = int32_t(meshVertices.size());
    faces.push_back(f);
    return faces.back();
  }

  // A polygon of four corners given in file axes, as two triangles.
  int quad(int texture, int lightmap, const std::array<std::array<float, 3>, 4>& corners,
           std::array<uint8_t, 3> rgb = {255, 255, 255}) {
    BSPFileFace& f = face(1, texture, lightmap);
    for (const auto& c : corners) vertex(c[0], c[1], c[2], rgb);
    for (int m : {0, 1, 2, 0, 2, 3}) meshVertices.push_back(m);
    f.vertexCount = 4, f.meshVertexCount = 6;
    return int(faces.size()) - 1;
  }

  // A wall across the file's x axis at x, spanning y and z from -half to half,
  // facing the level's origin side.
  int wall(int texture, int lightmap, float x, float half, std::array<uint8_t, 3> rgb = {255, 255, 255}) {
    return quad(texture, lightmap, {{{x, half, half}, {x, -half, half}, {x, -half, -half}, {x, half, -half}}}, rgb);
  }

  int patch(int texture, int lightmap, int width, int height, const std::vector<std::array<float, 3>>& controls) {
    BSPFileFace& f = face(2, texture, lightmap);
    for (const auto& c : controls) vertex(c[0], c[1], c[2]);
    f.vertexCount = int32_t(controls.size());
    f.patchWidth = width, f.patchHeight = height;
    return int(faces.size()) - 1;
  }

  int leaf(int cluster, std::array<int32_t, 3> mins, std::array<int32_t, 3> maxs, const std::vector<int>& faceList) {
    BSPFileLeaf l{};
    l.cluster = cluster;
    for (int k = 0; k < 3; ++k) l.mins[k] = mins[size_t(k)], l.maxs[k] = maxs[size_t(k)];
    l.firstLeafFace = int32_t(leafFaces.size());
    l.leafFaceCount = int32_t(faceList.size());
    leafFaces.insert(leafFaces.end(), faceList.begin(), faceList.end());
    leaves.push_back(l);
    return int(leaves.size()) - 1;
  }

  int node(int plane, int32_t front, int32_t back, std::array<int32_t, 3> mins, std::array<int32_t, 3> maxs) {
    BSPFileNode n{};
    n.plane = plane, n.children[0] = front, n.children[1] = back;
    for (int k = 0; k < 3; ++k) n.mins[k] = mins[size_t(k)], n.maxs[k] = maxs[size_t(k)];
    nodes.push_back(n);
    return int(nodes.size()) - 1;
  }
};

// Faces of the test level, by file face index.
enum TestFace { kWall, kNearWall, kBackWall, kFloor, kBump, kClip, kFog, kSevenCorners, kNoCorners, kFlare };

// Three leaves split by the planes x = 0 and y = 0 (file axes): leaf 0
// (cluster 0) on x >= 0, leaf 1 (cluster 1) on x < 0 and y >= 0, leaf 2
// (cluster 2) on x < 0 and y < 0; clusters 0 and 1 see each other, cluster 2
// sees only itself. In model space x = 0 is the plane z = 0 and y = 0 the
// plane x = 0 (file y is model -x, file z model y).
inline BSPWriter testLevel() {
  BSPWriter w;
  w.textures = {{"textures/wall"}, {"textures/floor"}, {"textures/clip", 0x80, 1}, {"textures/fog", 0, 0}};
  w.planes = {{{1, 0, 0}, 0}, {{0, 1, 0}, 0}};
  w.node(0, -1, 1, {-64, -64, -64}, {64, 64, 64});
  w.node(1, -2, -3, {-64, -64, -64}, {0, 64, 64});

  w.wall(0, 0, 32, 16);                                                              // kWall
  w.quad(0, 0, {{{-16, 24, 8}, {-16, 8, 8}, {-16, 8, -8}, {-16, 24, -8}}});           // kNearWall
  w.quad(1, -1, {{{-16, -8, 8}, {-16, -24, 8}, {-16, -24, -8}, {-16, -8, -8}}});      // kBackWall
  w.quad(1, -1, {{{-64, 64, -32}, {64, 64, -32}, {64, -64, -32}, {-64, -64, -32}}});  // kFloor
  // A bump on the floor: edges at z = -32, the middle control point at -24.
  std::vector<std::array<float, 3>> bump;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) bump.push_back({8.0f * float(i), 32 + 8.0f * float(j), i == 1 && j == 1 ? -24.0f : -32.0f});
  w.patch(0, 1, 3, 3, bump); // kBump
  w.wall(2, -1, 48, 16);     // kClip
  w.wall(3, -1, 56, 16);     // kFog
  {
    BSPFileFace& f = w.face(1, 0, 0);
    f.meshVertexCount = 7; // kSevenCorners: not whole triangles
    for (int m = 0; m < 7; ++m) w.meshVertices.push_back(0);
    w.vertex(0, 0, 0);
  }
  w.face(1, 0, 0);                 // kNoCorners
  w.face(4, 0, 0).vertexCount = 0; // kFlare: a type the level does not draw

  w.leaf(0, {0, -64, -64}, {64, 64, 64},
         {kWall, kFloor, kBump, kClip, kFog, kSevenCorners, kNoCorners, kFlare});
  w.leaf(1, {-64, 0, -64}, {0, 64, 64}, {kNearWall, kFloor});
  w.leaf(2, {-64, -64, -64}, {0, 0, 64}, {kBackWall, kFloor});

  // Two lightmaps and part of a third, which is ignored.
  w.lightmaps.assign(100000, 0);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      uint8_t* p = &w.lightmaps[size_t(y * 128 + x) * 3];
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 200;
      uint8_t* q = p + BSPFile::kLightmapBytes;
      q[0] = 10, q[1] = 20, q[2] = 30;
    }
  w.visibility = true;
  w.clusters = 3, w.rowSize = 1;
  w.visRows = {0x3, 0x3, 0x4};
  return w;
}
