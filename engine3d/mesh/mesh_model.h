// MeshModel: the model that draws a mesh, a list of surfaces with a bounding
// box, a collision tree and, for skinned meshes, one bind-pose matrix per
// bone. The mesh lives in a shared record (MeshRep) that copies made by
// CopyEntity share, so editing one copy's mesh edits all of them; each copy
// keeps its own render brush and the per-surface brushes combined from it.
// Box, collider and smooth normals are rebuilt only when asked for and the
// record's geometry counter has moved since they were last built.
#pragma once

#include <memory>
#include <vector>

#include "engine3d/mesh/mesh_tree.h"
#include "engine3d/world/model.h"
#include "engine3d/mesh/mesh_surface.h"

// The shared mesh record. Surfaces raise its two counters; the stamps hold
// the geometry counter at which each derived item was last rebuilt.
struct MeshRep {
  int brushCounter = 0;
  int geometryCounter = 0;
  Box box; // mesh space; starts empty
  std::unique_ptr<MeshCollider> collider;
  int boxStamp = -1, colliderStamp = -1, normalsStamp = -1;
  std::vector<std::unique_ptr<MeshSurface>> surfaces; // creation order
  // One per bone: the inverse of the bone's world transform in the bind pose.
  std::vector<Transform> boneMatrices;

  MeshRep() = default;
  MeshRep(const MeshRep&) = delete;
  MeshRep& operator=(const MeshRep&) = delete;

  // A new surface, appended, then given the brush.
  MeshSurface* createSurface(const Brush& brush);
  const Box& getBox();
  // Triangles whose corners name vertices their surface does not have are
  // left out of the tree.
  MeshCollider& getCollider();
};

class MeshModel : public Model {
public:
  // An empty mesh: no surfaces, empty box, no bones.
  MeshModel();
  // Shares the other's mesh record; own render brush, surface brushes built
  // at the first draw; drawn in world space when the mesh has bones.
  MeshModel(const MeshModel& other);
  ~MeshModel() override;

  Entity* clone() const override { return new MeshModel(*this); }
  MeshModel* asMeshModel() override { return this; }
  // The mesh's collider answers, placed by t.
  bool collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t) override;
  void setRenderBrush(const Brush& brush) override;
  // Culls the box against the pass frustum carried into mesh space, then
  // queues every surface that has a device mesh with its combined brush.
  void render(const RenderContext& rc) override;

  MeshRep& getMesh() const { return *mesh_; }
  bool sharesMesh(const MeshModel& other) const { return mesh_ == other.mesh_; }
  // How many mesh models share the record.
  long meshUseCount() const { return mesh_.use_count(); }

  MeshSurface* createSurface(const Brush& brush) { return mesh_->createSurface(brush); }
  const std::vector<std::unique_ptr<MeshSurface>>& getSurfaces() const { return mesh_->surfaces; }
  int countSurfaces() const { return int(mesh_->surfaces.size()); }
  // 0-based; none outside the list.
  MeshSurface* getSurface(int index) const;
  // The first surface whose brush resolves to the same state, or none.
  MeshSurface* findSurface(Brush& brush);

  void paint(const Brush& brush);
  // Every triangle's winding reversed; normals stay.
  void flip();
  // Positions by t, normals by the cofactor of t's matrix (not renormalised).
  void transform(const Transform& t);
  // Appends the other mesh's surfaces, merged into surfaces of an equal
  // brush. A mesh that shares this one's record is not added (it would
  // append to the lists it reads).
  void add(MeshModel& other);
  void updateNormals();
  const Box& getBox() { return mesh_->getBox(); }
  MeshCollider& getCollider() { return mesh_->getCollider(); }
  // Whether a triangle edge of either mesh passes through the other, both
  // placed by their world transforms.
  bool intersects(MeshModel& other);
  // Bind pose from the entity's Animator: one inverse world transform per
  // animated object; sets the world-space flag. Nothing without an Animator.
  void createBones();
  const std::vector<Transform>& getBoneMatrices() const { return mesh_->boneMatrices; }

  // The per-surface brushes of the last draw and the stamp they were built at.
  const std::vector<Brush>& getSurfaceBrushes() const { return surfaceBrushes_; }
  int getBrushStamp() const { return brushStamp_; }

private:
  void buildSkin();

  std::shared_ptr<MeshRep> mesh_;
  int brushStamp_ = 0;
  Brush renderBrush_;
  std::vector<Brush> surfaceBrushes_;
};
