// MeshSurface: one drawable piece of a mesh, a vertex array and a triangle array
// drawn with one brush. The arrays in system memory are the master copy; the
// surface uploads them lazily into a device mesh of the active graphics
// device, writing only what changed since the last upload, and keeps half the
// old capacity as slack when the arrays outgrow it. Geometry changes raise the
// owning mesh record's geometry counter and brush changes its brush counter,
// so the mesh knows when its box, collider and normals are stale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine3d/scene/brush.h"
#include "engine3d/geom/geometry.h"

class DeviceMesh;
struct MeshRep;

struct TexCoord {
  float u = 0, v = 0;
};

struct SurfaceVertex {
  Vector coords;
  Vector normal;
  Vector color; // red, green, blue, nominally 0..1
  TexCoord tex[2];
  int bone = 0; // index into the mesh's skinning records
};

// Three vertex indices, first, second and third corner; 16 bits, so a surface
// addresses at most 65,536 vertices.
struct SurfaceTriangle {
  uint16_t v[3] = {0, 0, 0};
};

// A bone's placement for one skinned draw: where its vertices go and the
// matrix that carries their normals.
struct SkinBone {
  Transform skin;
  Matrix normal;
};

class MeshSurface {
public:
  explicit MeshSurface(MeshRep& owner);
  // Frees the device mesh through the active graphics device.
  ~MeshSurface();
  MeshSurface(const MeshSurface&) = delete;
  MeshSurface& operator=(const MeshSurface&) = delete;

  MeshRep& getOwner() const { return owner_; }
  const std::string& getName() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  Brush& getBrush() { return brush_; }
  void setBrush(const Brush& brush);

  // Empties the chosen arrays; the geometry counter moves even when neither is chosen.
  void clear(bool vertices, bool triangles);
  // Both return the new element's index.
  int addVertex(const SurfaceVertex& v);
  // Room for this many vertices and triangles in all, so that a loader that
  // knows what it will add grows the arrays once.
  void reserve(size_t vertices, size_t triangles);
  int addTriangle(const SurfaceTriangle& t);
  // Setters ignore an index outside the array (and a coordinate set other
  // than 0 or 1), so a bad index from a program never writes past it.
  void setVertexCoords(int index, const Vector& p);
  void setVertexNormal(int index, const Vector& n);
  void setVertexColor(int index, const Vector& rgb);
  void setVertexTexCoords(int index, float u, float v, int set);
  void setTriangle(int index, const SurfaceTriangle& t);

  int countVertices() const { return int(vertices_.size()); }
  int countTriangles() const { return int(triangles_.size()); }
  const std::vector<SurfaceVertex>& getVertices() const { return vertices_; }
  const std::vector<SurfaceTriangle>& getTriangles() const { return triangles_; }
  // Whether all three corners name vertices of this surface.
  bool triangleInRange(const SurfaceTriangle& t) const;

  // Smooth normals: vertices at one position (within 1e-6) share the
  // normalised sum of the unit normals of the faces around it.
  void updateNormals();

  // The device copy with what changed since the last call written; none
  // when there is nothing to draw or no device mesh can be made (tried again
  // on the next call).
  DeviceMesh* getDeviceMesh();
  // Every vertex written through its bone's record (a bone index outside the
  // array leaves the vertex as it is); exact capacities, no slack.
  DeviceMesh* getSkinnedDeviceMesh(const std::vector<SkinBone>& bones);

  // Upload state, for inspection.
  DeviceMesh* currentDeviceMesh() const { return mesh_; }
  int deviceVertexCapacity() const { return vertexCapacity_; }
  int deviceTriangleCapacity() const { return triangleCapacity_; }
  int uploadedVertices() const { return uploadedVertices_; }
  int uploadedTriangles() const { return uploadedTriangles_; }

private:
  void geometryChanged();
  void lowerUploadedVertices(int index) {
    if (index < uploadedVertices_) uploadedVertices_ = index;
  }
  bool makeDeviceMesh(int vertices, int triangles);
  void freeDeviceMesh();
  void writeTriangles();

  Brush brush_;
  std::string name_;
  DeviceMesh* mesh_ = nullptr; // made and owned by the graphics device
  std::vector<SurfaceVertex> vertices_;
  std::vector<SurfaceTriangle> triangles_;
  int vertexCapacity_ = 0;
  int triangleCapacity_ = 0;
  int uploadedVertices_ = 0;
  int uploadedTriangles_ = 0;
  MeshRep& owner_;
};

// The device colour of a 0..1 colour: opaque, each channel 0 at or below 0
// (and for NaN), 255 at or above 1, else truncated c * 255.
uint32_t deviceColor(const Vector& rgb);
