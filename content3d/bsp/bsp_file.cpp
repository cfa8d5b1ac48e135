// Reading a BSP level file: the header, the lumps the build uses and the
// checks that make the node tree and the leaves safe to walk.
#include "content3d/bsp/bsp_file.h"

#include <cstring>
#include <utility>


namespace {

constexpr int32_t kMagic = 0x50534249; // "IBSP"
constexpr int32_t kVersion = 46;
constexpr size_t kHeaderSize = 144;
constexpr int kLumpCount = 17;

enum Lump {
  kTextures = 1,
  kPlanes = 2,
  kNodes = 3,
  kLeaves = 4,
  kLeafFaces = 5,
  kVertices = 10,
  kMeshVertices = 11,
  kFaces = 13,
  kLightmaps = 14,
  kVisibility = 16,
};

struct LumpEntry {
  int32_t offset, length;
  bool present() const { return offset != 0 && length != 0; }
};

// A present lump must lie inside the file.
bool lumpInside(const std::vector<uint8_t>& bytes, const LumpEntry& l) {
  return !l.present() || (l.length > 0 && spanInside(bytes.size(), l.offset, l.length));
}

// The records of a lump of fixed-size records; false when its length is not
// a whole number of them.
template <class T> bool readRecords(const std::vector<uint8_t>& bytes, const LumpEntry& l, std::vector<T>& out) {
  out.clear();
  if (!l.present()) return true;
  if (l.length % int32_t(sizeof(T)) != 0) return false;
  out.resize(size_t(l.length) / sizeof(T));
  std::memcpy(out.data(), bytes.data() + l.offset, size_t(l.length));
  return true;
}

bool inRange(int64_t index, size_t count) { return index >= 0 && uint64_t(index) < count; }

} // namespace

bool BSPFile::parse(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kHeaderSize) return false;
  if (valueAt<int32_t>(&bytes[0]) != kMagic || valueAt<int32_t>(&bytes[4]) != kVersion) return false;
  LumpEntry lumps[kLumpCount];
  std::memcpy(lumps, &bytes[8], sizeof lumps);
  for (int l : {kTextures, kPlanes, kNodes, kLeaves, kLeafFaces, kVertices, kMeshVertices, kFaces, kLightmaps,
                kVisibility})
    if (!lumpInside(bytes, lumps[l])) return false;

  // Texture records: a 64-byte name, flags and contents.
  textures.clear();
  const LumpEntry& tl = lumps[kTextures];
  if (tl.present()) {
    if (tl.length % 72 != 0) return false;
    for (int32_t at = tl.offset; at < tl.offset + tl.length; at += 72) {
      const char* name = reinterpret_cast<const char*>(bytes.data() + at);
      textures.push_back({std::string(name, strnlen(name, 64)), valueAt<int32_t>(&bytes[size_t(at) + 64]),
                          valueAt<int32_t>(&bytes[size_t(at) + 68])});
    }
  }
  if (!readRecords(bytes, lumps[kPlanes], planes) || !readRecords(bytes, lumps[kNodes], nodes) ||
      !readRecords(bytes, lumps[kLeaves], leaves) || !readRecords(bytes, lumps[kLeafFaces], leafFaces) ||
      !readRecords(bytes, lumps[kVertices], vertices) || !readRecords(bytes, lumps[kMeshVertices], meshVertices) ||
      !readRecords(bytes, lumps[kFaces], faces))
    return false;

  const LumpEntry& ll = lumps[kLightmaps];
  lightmapCount = ll.present() ? ll.length / kLightmapBytes : 0;
  lightmaps = lightmapCount > 0 ? bytes.data() + ll.offset : nullptr;

  visClusters = visRowSize = 0;
  visRows.clear();
  const LumpEntry& vl = lumps[kVisibility];
  if (vl.present()) {
    if (vl.length < 8) return false;
    visClusters = valueAt<int32_t>(&bytes[size_t(vl.offset)]);
    visRowSize = valueAt<int32_t>(&bytes[size_t(vl.offset) + 4]);
    if (visClusters < 0 || visRowSize < 0 || int64_t(visClusters) * visRowSize > vl.length - 8) return false;
    const auto rows = bytes.begin() + vl.offset + 8;
    visRows.assign(rows, rows + int64_t(visClusters) * visRowSize);
  }

  for (const BSPFileLeaf& leaf : leaves) {
    if (!spanInside(leafFaces.size(), leaf.firstLeafFace, leaf.leafFaceCount)) return false;
  }
  for (int32_t f : leafFaces)
    if (!inRange(f, faces.size())) return false;
  return checkTree();
}

// Node 0 is the root; every plane and child must exist, no node may be reached
// twice (which also rules out cycles) and no path may be deeper than the limit.
bool BSPFile::checkTree() const {
  if (nodes.empty()) return false;
  std::vector<bool> reached(nodes.size(), false);
  std::vector<std::pair<int32_t, int>> pending{{0, 1}};
  reached[0] = true;
  while (!pending.empty()) {
    const auto [index, depth] = pending.back();
    pending.pop_back();
    const BSPFileNode& node = nodes[size_t(index)];
    if (!inRange(node.plane, planes.size())) return false;
    for (int32_t child : node.children) {
      if (child < 0) {
        if (!inRange(-(int64_t(child) + 1), leaves.size())) return false;
        continue;
      }
      if (!inRange(child, nodes.size()) || reached[size_t(child)] || depth >= kMaxTreeDepth) return false;
      reached[size_t(child)] = true;
      pending.push_back({child, depth + 1});
    }
  }
  return true;
}
