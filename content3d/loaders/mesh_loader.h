// The model readers' common door and their shared collector.
//
// MeshLoader: the one operation through which the 3D commands call the reader
// that a file's extension selects. LoaderX (.x), Loader3DS (.3ds) and LoaderT3D
// (.t3d) each exist once for the whole run; they hold no fields, and each keeps
// the working state of a load in its own module (one load at a time).
//
// MeshBuilder: a reader pours the vertices of one mesh and its triangles, sorted
// by brush, into it; finish() turns them into one surface per distinct brush of
// a MeshModel, each surface receiving only the vertices its triangles use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/scene/brush.h"
#include "engine3d/geom/geometry.h"
#include "engine3d/mesh/mesh_surface.h"

class MeshModel;

// Mode bits of MeshLoader::load.
enum MeshLoadMode : int {
  kLoadNoAnimation = 1,   // no animation keys read, no Animator made
  kLoadAnimationOnly = 2, // no geometry or materials; the hierarchy is still made, named and placed
};

class MeshLoader {
public:
  virtual ~MeshLoader() = default;
  // The root of a new entity tree (not parented, not registered, not in the
  // world), or none when the file cannot be opened or recognised. The file
  // name comes lower-cased; conversion is the extension's LoaderMatrix.
  virtual std::unique_ptr<MeshModel> load(const std::string& file, const Transform& conversion, int mode) = 0;
};

// The process-wide readers.
MeshLoader& loaderX();
MeshLoader& loader3DS();
MeshLoader& loaderT3D();

class MeshBuilder {
public:
  // Surfaces index their vertices with 16 bits.
  static constexpr int kMaxVertices = 65536;

  MeshBuilder() = default;
  MeshBuilder(const MeshBuilder&) = delete;
  MeshBuilder& operator=(const MeshBuilder&) = delete;

  // Drops every vertex and triangle list.
  void clear();
  int vertexCount() const { return int(vertices_.size()); }
  // Returns the new vertex's index (the count before the call).
  int addVertex(const SurfaceVertex& v);
  // A vertex already added, for the reader to fill in; i < vertexCount().
  SurfaceVertex& vertex(int i) { return vertices_[size_t(i)]; }
  // Appends a triangle to the list of the brush that compares equal to this
  // one, making that list (keyed by a copy of the brush) when there is none.
  // The low 16 bits of each index are kept; each must be below vertexCount().
  void addTriangle(uint32_t a, uint32_t b, uint32_t c, const Brush& brush);
  void addTriangle(const uint32_t corners[3], const Brush& brush);
  // Builds the surfaces into the model, lists in brush order, then clears.
  void finish(MeshModel& model);

private:
  struct TriangleList {
    Brush brush;
    std::vector<SurfaceTriangle> triangles;
  };
  TriangleList& listFor(const Brush& brush);

  std::vector<SurfaceVertex> vertices_;
  std::vector<TriangleList> lists_; // sorted by Brush::compare; no two compare equal
  size_t lastList_ = 0;             // the list the previous triangle went to
};
