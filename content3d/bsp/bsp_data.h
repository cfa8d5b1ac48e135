// BSPData: a level read from a BSP file and turned into what the engine draws
// and collides with: a tree of nodes and leaves with boxes and planes, the
// cluster visibility rows, one texture per texture record, one 128 x 128
// lightmap texture per lightmap, render surfaces (one device mesh for each
// texture-and-lightmap pair) whose faces the renderer queues leaf by leaf,
// curved patches tessellated into grids, and a MeshCollider over every solid
// face (its tree built at the first collision). File points (x, y, z) become (-y, z, x) in model space. The BSPModel
// entities of one level share one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine3d/scene/brush.h"
#include "engine3d/geom/geometry.h"
#include "engine3d/mesh/mesh_tree.h"
#include "engine3d/scene/texture.h"

class DeviceMesh;
class GraphicsDevice;
class Scene;
struct RenderContext;
struct BSPSurface;

// A drawn face: a range of its surface's device mesh. The surface link is
// cleared while the face waits in its surface's queue during a render.
struct BSPFace {
  BSPSurface* surface = nullptr;
  int firstVertex = 0, vertexCount = 0;
  int firstTriangle = 0, triangleCount = 0;
};

struct BSPSurface {
  Brush brush; // its textures follow the lighting mode
  DeviceMesh* mesh = nullptr;
  std::vector<BSPFace*> queue; // faces queued in this render
  int texture = -1;  // -1 for none
  int lightmap = -1; // negative for none
};

struct BSPLeaf {
  int cluster = -1;
  Box box;
  std::vector<BSPFace*> faces;
};

// Each side has exactly one of a child node and a leaf.
struct BSPNode {
  Box box;
  Plane plane;
  std::unique_ptr<BSPNode> child[2]; // front, back
  std::unique_ptr<BSPLeaf> leaf[2];
};

class BSPData {
public:
  // Builds the level with lightmaps brightened by the gamma adjustment (0 for
  // none, 1 all white). A file that cannot be read, is not a level or does
  // not hold together leaves the level without a node tree.
  BSPData(const std::string& file, float gammaAdjustment);
  // Frees the device meshes while the graphics device that made them is open.
  ~BSPData();
  BSPData(const BSPData&) = delete;
  BSPData& operator=(const BSPData&) = delete;

  bool isLoaded() const { return root_ != nullptr; }

  // One camera pass: the faces of the leaves that the eye's cluster may see
  // and the frustum holds, each once, drawn surface by surface through the
  // scene with the level's ambient colour and the model's transform.
  void render(Scene& scene, const Transform& modelToWorld, const RenderContext& rc);
  // Lightmaps with the textures over them, or textures alone with the vertex
  // colours as emissive colour.
  void setLighting(bool on);
  void setAmbientLight(const Vector& color) { ambient_ = color; }
  // The swept sphere against every solid face; no surface and triangle 0 in
  // the record.
  bool collide(const LineSegment& sweep, float radius, Collision& c, const Transform& modelToWorld) const;

  // The cluster of the leaf holding a model-space point (-1 outside the level).
  int clusterAt(const Vector& point) const;
  // Whether cluster `to` may be seen from cluster `from`; true without
  // visibility rows or for clusters outside them.
  bool clusterVisible(int from, int to) const;

  const BSPNode* getRoot() const { return root_.get(); }
  const Vector& getAmbientLight() const { return ambient_; }
  bool getLighting() const { return lighting_; }
  const std::vector<std::unique_ptr<BSPFace>>& getFaces() const { return faces_; }
  const std::vector<std::unique_ptr<BSPSurface>>& getSurfaces() const { return surfaces_; }
  const std::vector<Texture>& getTextures() const { return textures_; }
  const std::vector<Texture>& getLightmaps() const { return lightmaps_; }
  int getVisRowSize() const { return visRowSize_; }
  const std::vector<uint8_t>& getVisRows() const { return visRows_; }
  const MeshCollider* getCollider() const { return collider_.get(); }

private:
  friend struct BSPBuild;

  // Back to a level without a tree, its device meshes freed.
  void release();
  void drawNode(const BSPNode& node, unsigned mask);
  void drawLeaf(const BSPLeaf& leaf, unsigned mask);

  std::unique_ptr<BSPNode> root_;
  Vector ambient_;
  std::vector<std::unique_ptr<BSPFace>> faces_;
  std::vector<std::unique_ptr<BSPSurface>> surfaces_;
  std::vector<BSPSurface*> queued_;
  std::vector<Texture> textures_;
  std::vector<Texture> lightmaps_;
  int visRowSize_ = 0;
  std::vector<uint8_t> visRows_;
  bool lighting_ = false;
  std::unique_ptr<MeshCollider> collider_;
  GraphicsDevice* meshDevice_ = nullptr;
};
