// BSPFile: the lumps of a BSP level file ("IBSP", version 46) that the level
// build uses, read into records in the file's own axes, each lump straight
// from the file (the whole file is never held; lightmaps are read one at a
// time when the build asks for them). Reading checks every
// lump against the file, every record size, the node tree's planes, children
// and shape, the leaves' face lists and the visibility header, so the build
// can walk the tree and the leaves without further checks; what a face points
// at is checked by the build, which reaches only some of the faces.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "content3d/loaders/file_bytes.h"

struct BSPFileTexture {
  std::string name; // without extension
  int32_t flags = 0;
  int32_t contents = 0;
};

struct BSPFilePlane {
  float normal[3];
  float dist;
};

struct BSPFileNode {
  int32_t plane;
  int32_t children[2]; // front, back: >= 0 a node, < 0 the leaf -(child + 1)
  int32_t mins[3], maxs[3];
};

struct BSPFileLeaf {
  int32_t cluster; // -1 for none
  int32_t area;
  int32_t mins[3], maxs[3];
  int32_t firstLeafFace, leafFaceCount;
  int32_t firstLeafBrush, leafBrushCount;
};

struct BSPFileVertex {
  float position[3];
  float texCoord[2];
  float lightmapCoord[2];
  float normal[3];
  uint8_t color[4]; // red, green, blue, alpha (not used)
};

struct BSPFileFace {
  int32_t texture; // -1 for none
  int32_t effect;
  int32_t type; // 1 polygon, 2 patch, 3 mesh
  int32_t firstVertex, vertexCount;
  int32_t firstMeshVertex, meshVertexCount;
  int32_t lightmap; // negative for none
  int32_t unused[16];
  int32_t patchWidth, patchHeight;
};

static_assert(sizeof(BSPFilePlane) == 16 && sizeof(BSPFileNode) == 36 && sizeof(BSPFileLeaf) == 48);
static_assert(sizeof(BSPFileVertex) == 44 && sizeof(BSPFileFace) == 104);

class BSPFile {
public:
  static constexpr int kLightmapSize = 128;
  static constexpr int kLightmapBytes = kLightmapSize * kLightmapSize * 3;
  // Deeper trees are refused: the build and the renderer walk them recursively.
  static constexpr int kMaxTreeDepth = 1024;

  // Opens the file named as a program names it and reads it; false when it
  // cannot be read, is not a version 46 level or does not hold together.
  bool read(const std::string& file);
  // The RGB bytes of lightmap n (below lightmapCount) into out, kLightmapBytes
  // of them; false when the file no longer gives them.
  bool readLightmap(int n, uint8_t* out);

  std::vector<BSPFileTexture> textures;
  std::vector<BSPFilePlane> planes;
  std::vector<BSPFileNode> nodes; // at least one: the root
  std::vector<BSPFileLeaf> leaves;
  std::vector<int32_t> leafFaces; // each a face index
  std::vector<BSPFileVertex> vertices;
  std::vector<int32_t> meshVertices; // offsets from a face's first vertex
  std::vector<BSPFileFace> faces;
  // Whole 128 x 128 RGB records; a partial record at the end is ignored.
  int lightmapCount = 0;
  int32_t visClusters = 0, visRowSize = 0;
  std::vector<uint8_t> visRows; // visClusters rows of visRowSize bytes

private:
  bool readAt(int64_t offset, int64_t length, void* out);
  bool checkTree() const;

  std::ifstream in_;
  size_t size_ = 0;
  int64_t lightmapsOffset_ = 0;
};
