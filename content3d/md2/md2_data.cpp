// Reading an MD2 file: the header and its checks, welding the triangle corners
// into vertices, the key frames in model axis order, and the device mesh with
// the triangles written once.
#include "content3d/md2/md2_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "content3d/loaders/file_bytes.h"
#include "content3d/md2/md2_normals.h"
#include "engine3d/scene/device_mesh.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"

namespace {

constexpr int32_t kMagic = 0x32504449; // "IDP2"
constexpr int32_t kVersion = 8;
constexpr int64_t kFrameHeaderSize = 40; // scale, translate, name
// Frames of welded vertices would take four bytes a vertex; a file that asks
// for more than this is refused.
constexpr int64_t kMaxFrameBytes = 256ll << 20;

// Whether count records of recordSize bytes from offset lie inside the file.
bool recordsInside(const std::vector<uint8_t>& bytes, int32_t offset, int32_t count, int64_t recordSize) {
  return count >= 0 && spanInside(bytes.size(), offset, count * recordSize);
}

Vector vectorAt(const uint8_t* p) { return {valueAt<float>(p), valueAt<float>(p + 4), valueAt<float>(p + 8)}; }

// File order (x, y, z) to model order (y, z, x).
Vector modelAxes(const Vector& v) { return {v.y, v.z, v.x}; }

} // namespace

namespace {

// The least and greatest value of each of the four bytes over some 4-byte
// records of a frame.
struct RecordRange {
  uint8_t low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};

  void add(const uint8_t* record) {
    for (int k = 0; k < 4; ++k) low[k] = std::min(low[k], record[k]), high[k] = std::max(high[k], record[k]);
  }
  // Records 0 to count - 1.
  void addAll(const uint8_t* records, size_t count) {
    size_t i = 0;
#ifdef __SSE2__
    __m128i lo = _mm_set1_epi8(char(0xFF)), hi = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + i * 4));
      lo = _mm_min_epu8(lo, v);
      hi = _mm_max_epu8(hi, v);
    }
    uint8_t l[16], h[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), hi);
    for (int k = 0; k < 16; ++k) low[k % 4] = std::min(low[k % 4], l[k]), high[k % 4] = std::max(high[k % 4], h[k]);
#endif
    for (; i < count; ++i) add(records + i * 4);
  }
};

} // namespace

MD2Data::MD2Data(const std::string& file) {
  std::vector<uint16_t> triangles;
  bool ok = false;
  try {
    ok = readFileBytes(file, bytes_) && read(triangles);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    box_.clear();
    frameCount_ = vertexCount_ = triangleCount_ = 0;
    frames_.clear();
    texCoords_.clear();
    bytes_.clear();
    positionOf_.clear();
    return;
  }
  makeMesh(triangles);
}

MD2Data::~MD2Data() {
  if (mesh_ && meshDevice_ && meshDevice_ == activeGraphicsDevice) meshDevice_->freeMesh(mesh_);
}

bool MD2Data::read(std::vector<uint16_t>& triangles) {
  const std::vector<uint8_t>& bytes = bytes_;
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
  // the order the triangle corners first use them. The vertices made so far
  // are chained by position (-1 ends a chain), so a corner looks only at
  // those of its own position.
  std::vector<int> firstOfPosition(size_t(positionCount), -1), nextOfPosition;
  std::vector<uint16_t> coordOf;
  int32_t positionsUsed = 0;
  const size_t corners = size_t(triangleCount) * 3;
  triangles.resize(corners);
  const size_t expected = std::min(corners, size_t(kMaxVertices));
  positionOf_.reserve(expected), coordOf.reserve(expected), nextOfPosition.reserve(expected);
  texCoords_.reserve(expected);
  const uint8_t* corner = bytes.data() + trianglesOffset;
  for (size_t c = 0; c < corners; ++c) {
    const uint8_t* t = corner + (c / 3) * 12;
    const size_t k = c % 3;
    const auto position = valueAt<uint16_t>(t + 2 * k), coord = valueAt<uint16_t>(t + 6 + 2 * k);
    if (position >= positionCount || coord >= texCoordCount) return false;
    int& first = firstOfPosition[position];
    int v = first;
    while (v >= 0 && coordOf[size_t(v)] != coord) v = nextOfPosition[size_t(v)];
    if (v < 0) {
      if (positionOf_.size() >= size_t(kMaxVertices)) return false;
      if (first < 0) ++positionsUsed;
      v = int(positionOf_.size());
      positionOf_.push_back(position);
      coordOf.push_back(coord);
      nextOfPosition.push_back(first);
      first = v;
      const uint8_t* st = coords + size_t(coord) * 4;
      texCoords_.push_back({float(valueAt<int16_t>(st)) * su, float(valueAt<int16_t>(st + 2)) * sv});
    }
    triangles[c] = uint16_t(v);
  }
  vertexCount_ = int(positionOf_.size());
  if (int64_t(frameCount) * vertexCount_ * 4 > kMaxFrameBytes) return false;

  // Each frame's used vertices must name a normal of the table, and the
  // model's box covers them. A position is coordinate * scale + translate,
  // which never runs against the order of the coordinates (rounding keeps
  // order), so a frame's box is the box of the two points its least and
  // greatest coordinates give. When every file vertex is used, as is usual,
  // they are scanned in one run.
  const bool allUsed = positionsUsed == positionCount;
  frames_.resize(size_t(frameCount));
  for (int f = 0; f < frameCount; ++f) {
    const uint8_t* rec = bytes.data() + framesOffset + int64_t(f) * frameBytes;
    MD2Frame& frame = frames_[size_t(f)];
    frame.scale = modelAxes(vectorAt(rec));
    frame.translate = modelAxes(vectorAt(rec + 12));
    frame.packed = rec + kFrameHeaderSize; // after the name
    frame.welded = positionOf_.data();
    RecordRange range;
    if (allUsed)
      range.addAll(frame.packed, size_t(positionCount));
    else
      for (uint16_t p : positionOf_) range.add(frame.packed + size_t(p) * 4);
    if (vertexCount_ == 0) continue;
    if (range.high[3] >= kMD2NormalCount) return false;
    // File order (x, y, z) is model (y, z, x).
    for (const uint8_t* c : {range.low, range.high})
      box_.update({float(c[1]) * frame.scale.x + frame.translate.x, float(c[2]) * frame.scale.y + frame.translate.y,
                   float(c[0]) * frame.scale.z + frame.translate.z});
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
