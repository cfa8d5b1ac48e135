// MeshSurface editing with its change counters, smooth normals, and the lazy
// upload of the changed tail of each array into the device mesh.
#include "engine3d/mesh/mesh_surface.h"

#include <cmath>
#include <map>

#include "engine3d/mesh/mesh_model.h"
#include "engine3d/scene/device_mesh.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"

namespace {

uint32_t channel(float c) {
  if (!(c > 0)) return 0; // also NaN
  // Capping at 255 also keeps a bright channel from spilling into its neighbour when deviceColor
  // shifts it into place.
  if (c >= 1) return 255;
  return uint32_t(c * 255);
}

// Positions within 1e-6 on every axis are one key.
struct PositionLess {
  static int order(float a, float b) {
    if (std::fabs(a - b) <= 1e-6f) return 0;
    return a < b ? -1 : 1;
  }
  // The first axis that differs by more than the tolerance decides. When none does, neither vertex
  // is less than the other and the map treats them as one key.
  bool operator()(const Vector& a, const Vector& b) const {
    if (int o = order(a.x, b.x)) return o < 0;
    if (int o = order(a.y, b.y)) return o < 0;
    return order(a.z, b.z) < 0;
  }
};

// Position and normal come in separately so that the skinned upload can pass moved ones while
// colour and texture coordinates are still taken from the stored vertex.
void writeVertex(DeviceVertex& d, const SurfaceVertex& s, const Vector& p, const Vector& n) {
  d.x = p.x, d.y = p.y, d.z = p.z;
  d.nx = n.x, d.ny = n.y, d.nz = n.z;
  d.color = deviceColor(s.color);
  d.u0 = s.tex[0].u, d.v0 = s.tex[0].v;
  d.u1 = s.tex[1].u, d.v1 = s.tex[1].v;
}

} // namespace

uint32_t deviceColor(const Vector& rgb) {
  // Red sits above green and blue: (1, 0.5, 0) gives 0xFFFF7F00, as 0.5 * 255 truncates to 127.
  return 0xFF000000u | channel(rgb.x) << 16 | channel(rgb.y) << 8 | channel(rgb.z);
}

MeshSurface::MeshSurface(MeshRep& owner) : owner_(owner) {}

MeshSurface::~MeshSurface() { freeDeviceMesh(); }

// Raised for changes to positions, triangles and array sizes. Normals, colours and texture
// coordinates leave it alone, since box, collider and smooth normals do not depend on them.
void MeshSurface::geometryChanged() { ++owner_.geometryCounter; }

void MeshSurface::setBrush(const Brush& brush) {
  brush_ = brush;
  ++owner_.brushCounter;
}

void MeshSurface::clear(bool vertices, bool triangles) {
  if (vertices) {
    vertices_.clear();
    // The mark must fall with the array, or vertices added later below it would count as already
    // uploaded. The device mesh and its capacity stay for reuse.
    uploadedVertices_ = 0;
  }
  if (triangles) {
    triangles_.clear();
    uploadedTriangles_ = 0;
  }
  geometryChanged();
}

void MeshSurface::reserve(size_t vertices, size_t triangles) {
  vertices_.reserve(vertices);
  triangles_.reserve(triangles);
}

// The upload mark needs no change here: the new vertex lands at or beyond it and so belongs to the
// tail still to be written.
int MeshSurface::addVertex(const SurfaceVertex& v) {
  vertices_.push_back(v);
  geometryChanged();
  return int(vertices_.size()) - 1;
}

int MeshSurface::addTriangle(const SurfaceTriangle& t) {
  triangles_.push_back(t);
  geometryChanged();
  return int(triangles_.size()) - 1;
}

void MeshSurface::setVertexCoords(int index, const Vector& p) {
  if (index < 0 || index >= countVertices()) return;
  vertices_[size_t(index)].coords = p;
  // The next upload starts at the lowest changed index: with 100 vertices uploaded, moving vertex
  // 40 causes 40 to 99 to be written again.
  lowerUploadedVertices(index);
  geometryChanged();
}

void MeshSurface::setVertexNormal(int index, const Vector& n) {
  if (index < 0 || index >= countVertices()) return;
  vertices_[size_t(index)].normal = n;
  lowerUploadedVertices(index);
}

void MeshSurface::setVertexColor(int index, const Vector& rgb) {
  if (index < 0 || index >= countVertices()) return;
  vertices_[size_t(index)].color = rgb;
  lowerUploadedVertices(index);
}

void MeshSurface::setVertexTexCoords(int index, float u, float v, int set) {
  if (index < 0 || index >= countVertices() || set < 0 || set > 1) return;
  vertices_[size_t(index)].tex[set] = {u, v};
  lowerUploadedVertices(index);
}

void MeshSurface::setTriangle(int index, const SurfaceTriangle& t) {
  if (index < 0 || index >= countTriangles()) return;
  triangles_[size_t(index)] = t;
  if (index < uploadedTriangles_) uploadedTriangles_ = index;
  geometryChanged();
}

// Adding a triangle does not check its corners, because triangles may arrive before their
// vertices, as in MeshModel::add. Code that reads vertices through the corners must ask here
// first.
bool MeshSurface::triangleInRange(const SurfaceTriangle& t) const {
  const size_t n = vertices_.size();
  return t.v[0] < n && t.v[1] < n && t.v[2] < n;
}

void MeshSurface::updateNormals() {
  std::map<Vector, Vector, PositionLess> sums;
  for (const SurfaceTriangle& t : triangles_) {
    if (!triangleInRange(t)) continue;
    const Vector& p0 = vertices_[t.v[0]].coords;
    const Vector& p1 = vertices_[t.v[1]].coords;
    const Vector& p2 = vertices_[t.v[2]].coords;
    // The cross product is as long as twice the face's area. Scaling it to unit length below gives
    // small and large faces equal weight in the sum.
    Vector n = p1.sub(p0).cross(p2.sub(p0));
    float len = n.length();
    if (!(len > 1e-6f)) continue; // no area: no direction
    n.scale(1 / len);
    sums[p0].addTo(n);
    sums[p1].addTo(n);
    sums[p2].addTo(n);
  }
  // A vertex that no face reaches (or whose faces cancel out) has no
  // direction to take: it gets the zero normal rather than NaNs.
  for (SurfaceVertex& v : vertices_) {
    // The lookup inserts a zero sum for a position no face reached. Faces pointing along x and y
    // sum to (1, 1, 0), which normalises to about (0.707, 0.707, 0).
    const Vector& sum = sums[v.coords];
    v.normal = sum.length() > 0 ? sum.normalized() : Vector();
  }
  // Every normal may have changed, so all vertices go up again. The geometry counter stays put,
  // which lets MeshModel::updateNormals stamp this result as current.
  uploadedVertices_ = 0;
}

// ---------------------------------------------------------------------------
// Uploads

bool MeshSurface::makeDeviceMesh(int vertices, int triangles) {
  GraphicsDevice* gd = activeGraphicsDevice;
  mesh_ = gd ? createMesh(*gd, vertices, triangles) : nullptr;
  // A new device mesh holds none of the data yet, so both arrays must be written from the start.
  uploadedVertices_ = uploadedTriangles_ = 0;
  if (!mesh_) {
    vertexCapacity_ = triangleCapacity_ = 0; // the next upload tries again at the exact size
    return false;
  }
  vertexCapacity_ = vertices, triangleCapacity_ = triangles;
  return true;
}

void MeshSurface::freeDeviceMesh() {
  // Freeing a mesh the device does not hold is harmless: it is no longer there.
  if (mesh_ && activeGraphicsDevice) activeGraphicsDevice->freeMesh(mesh_);
  mesh_ = nullptr;
}

void MeshSurface::writeTriangles() {
  uint16_t* out = mesh_->indices();
  // Each triangle takes three consecutive indices, so triangle 5 fills places 15 to 17. The caller
  // must have made a mesh with enough capacity.
  for (size_t t = size_t(uploadedTriangles_); t < triangles_.size(); ++t)
    for (int c = 0; c < 3; ++c) out[t * 3 + size_t(c)] = triangles_[t].v[c];
  uploadedTriangles_ = countTriangles();
}

DeviceMesh* MeshSurface::getDeviceMesh() {
  const int n = countVertices(), m = countTriangles();
  // Nothing changed, so the device mesh is returned without locking. A surface that never held
  // anything also leaves here, with a null mesh that the renderer skips.
  if (uploadedVertices_ == n && uploadedTriangles_ == m) return mesh_;
  if (!mesh_ || unsigned(vertexCapacity_) < unsigned(n) || unsigned(triangleCapacity_) < unsigned(m)) {
    int wantVertices = n, wantTriangles = m;
    if (mesh_) {
      // Only a replacement gets slack; the first mesh is exact. Growing from a capacity of 100 to
      // hold 101 vertices asks for 151. Both arrays are resized even when one alone ran out.
      wantVertices = n + vertexCapacity_ / 2;
      wantTriangles = m + triangleCapacity_ / 2;
      freeDeviceMesh();
    }
    if (!makeDeviceMesh(wantVertices, wantTriangles)) return nullptr;
  }
  DeviceVertex* out = mesh_->lock();
  // Vertices before the mark are not rewritten, so this depends on the device mesh still holding
  // them from the last upload.
  for (int i = uploadedVertices_; i < n; ++i) {
    const SurfaceVertex& v = vertices_[size_t(i)];
    writeVertex(out[i], v, v.coords, v.normal);
  }
  uploadedVertices_ = n;
  writeTriangles();
  mesh_->unlock();
  return mesh_;
}

DeviceMesh* MeshSurface::getSkinnedDeviceMesh(const std::vector<SkinBone>& bones) {
  const int n = countVertices(), m = countTriangles();
  // Bones may have moved since the last draw, so no earlier vertex can be kept. Triangles do not
  // depend on bones and still upload just their changed tail.
  uploadedVertices_ = 0;
  if (!mesh_ || unsigned(vertexCapacity_) < unsigned(n) || unsigned(triangleCapacity_) < unsigned(m)) {
    freeDeviceMesh();
    if (!makeDeviceMesh(n, m)) return nullptr;
  }
  DeviceVertex* out = mesh_->lock();
  for (int i = 0; i < n; ++i) {
    const SurfaceVertex& v = vertices_[size_t(i)];
    // The sign is tested before the conversion to size_t, which would turn a negative index into a
    // huge one.
    if (v.bone < 0 || size_t(v.bone) >= bones.size()) {
      writeVertex(out[i], v, v.coords, v.normal);
      continue;
    }
    const SkinBone& b = bones[size_t(v.bone)];
    // Each vertex follows a single bone, with no blending between bones. The normal is written as
    // the matrix leaves it, not rescaled to unit length.
    writeVertex(out[i], v, b.skin.apply(v.coords), b.normal.apply(v.normal));
  }
  uploadedVertices_ = n;
  writeTriangles();
  mesh_->unlock();
  return mesh_;
}
