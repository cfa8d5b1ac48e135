// Reading a BSP level file: the header, the lumps the build uses, each read
// from the file where it lies, and the checks that make the node tree and the
// leaves safe to walk.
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
bool lumpInside(size_t size, const LumpEntry& l) {
  return !l.present() || (l.length > 0 && spanInside(size, l.offset, l.length));
}

bool inRange(int64_t index, size_t count) { return index >= 0 && uint64_t(index) < count; }

} // namespace

bool BSPFile::readAt(int64_t offset, int64_t length, void* out) {
  if (length == 0) return true;
  in_.seekg(std::streamoff(offset));
  return bool(in_.read(static_cast<char*>(out), std::streamsize(length)));
}

bool BSPFile::read(const std::string& file) {
  if (!openFileBytes(file, in_, size_)) return false;
  uint8_t header[kHeaderSize];
  if (size_ < kHeaderSize || !readAt(0, kHeaderSize, header)) return false;
  if (valueAt<int32_t>(&header[0]) != kMagic || valueAt<int32_t>(&header[4]) != kVersion) return false;
  LumpEntry lumps[kLumpCount];
  std::memcpy(lumps, &header[8], sizeof lumps);
  for (int l : {kTextures, kPlanes, kNodes, kLeaves, kLeafFaces, kVertices, kMeshVertices, kFaces, kLightmaps,
                kVisibility})
    if (!lumpInside(size_, lumps[l])) return false;

  // Texture records: a 64-byte name, flags and contents.
  textures.clear();
  const LumpEntry& tl = lumps[kTextures];
  if (tl.present()) {
    if (tl.length % 72 != 0) return false;
    std::vector<uint8_t> records(size_t(tl.length));
    if (!readAt(tl.offset, tl.length, records.data())) return false;
    for (size_t at = 0; at < records.size(); at += 72) {
      const char* name = reinterpret_cast<const char*>(records.data() + at);
      textures.push_back({std::string(name, strnlen(name, 64)), valueAt<int32_t>(&records[at + 64]),
                          valueAt<int32_t>(&records[at + 68])});
    }
  }
  // The records of a lump of fixed-size records; false when its length is
  // not a whole number of them.
  auto readRecords = [&](const LumpEntry& l, auto& out) {
    out.clear();
    if (!l.present()) return true;
    if (l.length % int32_t(sizeof(out[0])) != 0) return false;
    out.resize(size_t(l.length) / sizeof(out[0]));
    return readAt(l.offset, l.length, out.data());
  };
  if (!readRecords(lumps[kPlanes], planes) || !readRecords(lumps[kNodes], nodes) ||
      !readRecords(lumps[kLeaves], leaves) || !readRecords(lumps[kLeafFaces], leafFaces) ||
      !readRecords(lumps[kVertices], vertices) || !readRecords(lumps[kMeshVertices], meshVertices) ||
      !readRecords(lumps[kFaces], faces))
    return false;

  const LumpEntry& ll = lumps[kLightmaps];
  lightmapCount = ll.present() ? ll.length / kLightmapBytes : 0;
  lightmapsOffset_ = ll.offset;

  visClusters = visRowSize = 0;
  visRows.clear();
  const LumpEntry& vl = lumps[kVisibility];
  if (vl.present()) {
    uint8_t counts[8];
    if (vl.length < 8 || !readAt(vl.offset, 8, counts)) return false;
    visClusters = valueAt<int32_t>(&counts[0]);
    visRowSize = valueAt<int32_t>(&counts[4]);
    if (visClusters < 0 || visRowSize < 0 || int64_t(visClusters) * visRowSize > vl.length - 8) return false;
    visRows.resize(size_t(int64_t(visClusters) * visRowSize));
    if (!readAt(int64_t(vl.offset) + 8, int64_t(visRows.size()), visRows.data())) return false;
  }

  for (const BSPFileLeaf& leaf : leaves) {
    if (!spanInside(leafFaces.size(), leaf.firstLeafFace, leaf.leafFaceCount)) return false;
  }
  for (int32_t f : leafFaces)
    if (!inRange(f, faces.size())) return false;
  return checkTree();
}

bool BSPFile::readLightmap(int n, uint8_t* out) {
  return n >= 0 && n < lightmapCount && readAt(lightmapsOffset_ + int64_t(n) * kLightmapBytes, kLightmapBytes, out);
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
