// Shared pieces of the model reader tests: a scratch directory for the files
// the tests write, the byte writer for the binary formats, and queries over
// the entity trees the readers return.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "content3d/loaders/mesh_loader.h"
#include "engine3d/mesh/mesh_model.h"
#include "tests/content3d/loaders/byte_writer.h"

class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torva-load-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

private:
  std::string path_;
};

inline int countTriangles(const MeshModel& m) {
  int n = 0;
  for (const auto& s : m.getSurfaces()) n += s->countTriangles();
  return n;
}

inline int countVertices(const MeshModel& m) {
  int n = 0;
  for (const auto& s : m.getSurfaces()) n += s->countVertices();
  return n;
}

// The first entity of the name in the tree, depth first.
inline Entity* findEntity(Entity* e, const std::string& name) {
  if (e->getName() == name) return e;
  for (Entity* c : e->getChildren())
    if (Entity* f = findEntity(c, name)) return f;
  return nullptr;
}

inline MeshModel* findMesh(Entity* e, const std::string& name) {
  Entity* f = findEntity(e, name);
  Model* m = f ? f->asModel() : nullptr;
  return m ? m->asMeshModel() : nullptr;
}

// The surface whose brush has this colour, or none.
inline MeshSurface* surfaceWithColor(const MeshModel& m, const Vector& color) {
  for (const auto& s : m.getSurfaces())
    if (s->getBrush().getColor().sub(color).length() < 1e-4f) return s.get();
  return nullptr;
}

// The corner positions of a surface's triangle.
inline std::vector<Vector> corners(MeshSurface& s, int triangle) {
  const SurfaceTriangle& t = s.getTriangles()[size_t(triangle)];
  std::vector<Vector> out;
  for (uint16_t i : t.v) out.push_back(s.getVertices()[i].coords);
  return out;
}

inline Transform mirrorX() {
  Transform t;
  t.matrix.i = {-1, 0, 0};
  return t;
}
