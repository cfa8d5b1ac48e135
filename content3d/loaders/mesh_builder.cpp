// The mesh builder: collects one mesh's vertices and its triangles by brush,
// then hands each brush's triangles to the surface of that brush, copying in
// only the vertices they use, in the order of first use.
#include "content3d/loaders/mesh_loader.h"

#include <algorithm>

#include "engine3d/mesh/mesh_model.h"

void MeshBuilder::clear() {
  vertices_.clear();
  lists_.clear();
  lastList_ = 0;
}

int MeshBuilder::addVertex(const SurfaceVertex& v) {
  vertices_.push_back(v);
  return int(vertices_.size()) - 1;
}

MeshBuilder::TriangleList& MeshBuilder::listFor(const Brush& brush) {
  // Readers give runs of faces with one brush handle: a shared record is an equal brush.
  if (lastList_ < lists_.size() && lists_[lastList_].brush.rep() == brush.rep()) return lists_[lastList_];
  Brush key(brush);
  size_t low = 0, high = lists_.size();
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (lists_[mid].brush.compare(key)) low = mid + 1;
    else high = mid;
  }
  if (low == lists_.size() || key.compare(lists_[low].brush))
    lists_.insert(lists_.begin() + std::ptrdiff_t(low), TriangleList{key, {}});
  lastList_ = low;
  return lists_[low];
}

void MeshBuilder::addTriangle(uint32_t a, uint32_t b, uint32_t c, const Brush& brush) {
  listFor(brush).triangles.push_back({{uint16_t(a), uint16_t(b), uint16_t(c)}});
}

void MeshBuilder::addTriangle(const uint32_t corners[3], const Brush& brush) {
  addTriangle(corners[0], corners[1], corners[2], brush);
}

void MeshBuilder::finish(MeshModel& model) {
  // Collected vertex -> surface vertex for the list being built; only the
  // entries a list set are reset for the next one.
  std::vector<int> surfaceIndex(vertices_.size(), -1);
  std::vector<uint16_t> used;
  for (TriangleList& list : lists_) {
    MeshSurface* surface = model.findSurface(list.brush);
    if (!surface) surface = model.createSurface(list.brush);
    for (uint16_t v : used) surfaceIndex[v] = -1;
    used.clear();
    // The vertices this list adds are counted (and marked, 0 standing for
    // counted) first, so that the surface's arrays grow once.
    for (const SurfaceTriangle& t : list.triangles)
      for (uint16_t corner : t.v)
        if (corner < vertices_.size() && surfaceIndex[corner] < 0) {
          surfaceIndex[corner] = 0;
          used.push_back(corner);
        }
    surface->reserve(size_t(surface->countVertices()) + std::min<size_t>(used.size(), kMaxVertices),
                     size_t(surface->countTriangles()) + list.triangles.size());
    for (uint16_t v : used) surfaceIndex[v] = -1;
    used.clear();
    for (const SurfaceTriangle& t : list.triangles) {
      // A corner past the collected vertices, or a surface that could not
      // index the vertices this triangle would add, drops the triangle.
      int added = 0;
      bool inRange = true;
      for (uint16_t corner : t.v) {
        if (corner >= vertices_.size()) inRange = false;
        else if (surfaceIndex[corner] < 0) ++added;
      }
      if (!inRange || surface->countVertices() + added > kMaxVertices) continue;
      SurfaceTriangle mapped;
      for (int c = 0; c < 3; ++c) {
        int& index = surfaceIndex[t.v[c]];
        if (index < 0) {
          index = surface->addVertex(vertices_[t.v[c]]);
          used.push_back(t.v[c]);
        }
        mapped.v[c] = uint16_t(index);
      }
      surface->addTriangle(mapped);
    }
  }
  clear();
}
