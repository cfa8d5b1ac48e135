// The shared mesh record's derived data (box, collider), the whole-mesh
// operations, the bind pose, and drawing with and without skinning.
#include "engine3d/mesh/mesh_model.h"

#include <algorithm>

#include "engine3d/world/animator.h"

namespace {

// Working state of the mesh renderer, reused by every draw.
Frustum& meshFrustum() {
  static Frustum f;
  return f;
}

std::vector<SkinBone>& skinBones() {
  static std::vector<SkinBone> bones;
  return bones;
}

// The bind inverse is applied first, taking a stored vertex into its bone's own space, and the
// placement then carries it to where the bone is now. Normals go through the cofactor matrix,
// which keeps them perpendicular to their faces under uneven scaling.
SkinBone skinBone(const Transform& placement, const Transform& bindInverse) {
  SkinBone b;
  b.skin = placement.mul(bindInverse);
  b.normal = b.skin.matrix.cofactor();
  return b;
}

} // namespace

// ---------------------------------------------------------------------------
// MeshRep

MeshSurface* MeshRep::createSurface(const Brush& brush) {
  // Each surface keeps a reference to this record, and the list holds it by pointer, so the
  // address returned here stays good when the list grows. Setting the brush through the surface
  // raises the brush counter, which tells every sharing model to rebuild its combined brushes.
  surfaces.push_back(std::make_unique<MeshSurface>(*this));
  MeshSurface* s = surfaces.back().get();
  s->setBrush(brush);
  return s;
}

const Box& MeshRep::getBox() {
  // The stamp starts at -1 and the counter at 0, so the first call does the work even on a mesh
  // that was never edited.
  if (boxStamp != geometryCounter) {
    box.clear();
    for (const auto& s : surfaces)
      for (const SurfaceVertex& v : s->getVertices()) box.update(v.coords);
    boxStamp = geometryCounter;
  }
  return box;
}

MeshCollider& MeshRep::getCollider() {
  if (!collider || colliderStamp != geometryCounter) {
    // The old collider goes first, so if gathering the arrays throws, the next call finds none and
    // builds again. A reference returned earlier dies here.
    collider.reset();
    std::vector<Vector> vertices;
    std::vector<ColliderTriangle> triangles;
    for (const auto& s : surfaces) {
      // Corner indices are local to a surface while the collider has one vertex list, so each
      // surface's corners shift by the vertices gathered before it. After a surface of 24
      // vertices, corner 2 of the next one becomes 26.
      const int base = int(vertices.size());
      const auto& tris = s->getTriangles();
      for (size_t t = 0; t < tris.size(); ++t) {
        // Skipped triangles still advance t, so the index stored with each kept triangle is its
        // number in its own surface.
        if (!s->triangleInRange(tris[t])) continue;
        triangles.push_back({s.get(), base + tris[t].v[0], base + tris[t].v[1], base + tris[t].v[2], int(t)});
      }
      for (const SurfaceVertex& v : s->getVertices()) vertices.push_back(v.coords);
    }
    collider = std::make_unique<MeshCollider>(vertices, triangles);
    colliderStamp = geometryCounter;
  }
  return *collider;
}

// ---------------------------------------------------------------------------
// MeshModel

MeshModel::MeshModel() : mesh_(std::make_shared<MeshRep>()) {}

// The stamp starts one behind the record's counter, so with a counter of 7 it is 6 and the first
// draw that passes culling builds the brushes.
MeshModel::MeshModel(const MeshModel& other)
    : Model(other), mesh_(other.mesh_), brushStamp_(other.mesh_->brushCounter - 1) {
  if (!mesh_->boneMatrices.empty()) setWorldSpace(true);
}

MeshModel::~MeshModel() = default;

bool MeshModel::collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t) {
  return getCollider().collide(sweep, radius, c, t);
}

void MeshModel::setRenderBrush(const Brush& brush) {
  renderBrush_ = brush;
  // The stamp is at most the counter it was taken from, so lowering it guarantees a mismatch and
  // the next visible draw combines the brushes anew.
  --brushStamp_;
}

MeshSurface* MeshModel::getSurface(int index) const {
  if (index < 0 || index >= countSurfaces()) return nullptr;
  return mesh_->surfaces[size_t(index)].get();
}

MeshSurface* MeshModel::findSurface(Brush& brush) {
  for (const auto& s : mesh_->surfaces)
    if (s->getBrush().equals(brush)) return s.get();
  return nullptr;
}

void MeshModel::paint(const Brush& brush) {
  for (const auto& s : mesh_->surfaces) s->setBrush(brush);
}

void MeshModel::flip() {
  for (const auto& s : mesh_->surfaces) {
    const int n = s->countTriangles();
    for (int i = 0; i < n; ++i) {
      // This must be a copy, because setTriangle overwrites the element it was read from. Corners
      // (0, 1, 2) become (0, 2, 1).
      SurfaceTriangle t = s->getTriangles()[size_t(i)];
      s->setTriangle(i, {{t.v[0], t.v[2], t.v[1]}});
    }
  }
}

void MeshModel::transform(const Transform& t) {
  const Matrix normals = t.matrix.cofactor();
  for (const auto& s : mesh_->surfaces) {
    const int n = s->countVertices();
    for (int i = 0; i < n; ++i) {
      // The reference stays usable across both setters: the first changes the position alone, so
      // the normal read next is still the old one.
      const SurfaceVertex& v = s->getVertices()[size_t(i)];
      s->setVertexCoords(i, t.apply(v.coords));
      s->setVertexNormal(i, normals.apply(v.normal));
    }
  }
}

void MeshModel::add(MeshModel& other) {
  if (sharesMesh(other)) return;
  for (const auto& source : other.mesh_->surfaces) {
    // The search also sees surfaces this loop has just created, so two source surfaces of equal
    // brush end up in one.
    MeshSurface* dest = findSurface(source->getBrush());
    if (!dest) dest = createSurface(source->getBrush());
    // The base must be read before the vertices are appended: with 24 already there, a source
    // triangle (0, 1, 2) is added as (24, 25, 26).
    const auto base = uint16_t(dest->countVertices());
    for (const SurfaceTriangle& t : source->getTriangles())
      dest->addTriangle({{uint16_t(t.v[0] + base), uint16_t(t.v[1] + base), uint16_t(t.v[2] + base)}});
    for (const SurfaceVertex& v : source->getVertices()) dest->addVertex(v);
  }
}

void MeshModel::updateNormals() {
  // Writing normals does not move the geometry counter, so normals set by hand after this call
  // survive further calls until a position, a triangle or an array's size changes.
  if (mesh_->normalsStamp == mesh_->geometryCounter) return;
  for (const auto& s : mesh_->surfaces) s->updateNormals();
  mesh_->normalsStamp = mesh_->geometryCounter;
}

bool MeshModel::intersects(MeshModel& other) {
  // Read right to left: out of this mesh's space into the world, then into the other mesh's space.
  const Transform toOther = other.getWorldTransform().inverse().mul(getWorldTransform());
  MeshCollider& mine = getCollider();
  MeshCollider& theirs = other.getCollider();
  return mine.intersects(theirs, toOther);
}

void MeshModel::createBones() {
  Animator* animator = getAnimator();
  if (!animator) return;
  setWorldSpace(true);
  const auto& objects = animator->getObjects();
  auto& bones = mesh_->boneMatrices;
  // Resizing keeps existing entries, so a slot without an object retains the matrix it had.
  bones.resize(objects.size());
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i]) bones[i] = objects[i]->getWorldTransform().inverse();
}

// The skinning records of this draw: each animated object's tweened render
// transform times its bind-pose inverse. Without an Animator, or for bones
// past its objects, a bone keeps its vertices as stored: the bind pose.
void MeshModel::buildSkin() {
  auto& records = skinBones();
  const auto& bones = mesh_->boneMatrices;
  const Animator* animator = getAnimator();
  const size_t objects = animator ? animator->getObjects().size() : 0;
  // The longer of the two lists sets the size, so every stored bone has a record. With 3 matrices
  // and 5 objects, records 3 and 4 use the object's render transform alone.
  records.assign(std::max(objects, bones.size()), SkinBone());
  const Transform identity;
  for (size_t i = 0; i < objects; ++i)
    if (const Object* o = animator->getObjects()[i]) // a freed bone keeps the bind pose
      records[i] = skinBone(o->getRenderTransform(), i < bones.size() ? bones[i] : identity);
}

void MeshModel::render(const RenderContext& rc) {
  const Box& box = getBox();
  if (box.max.x < box.min.x || box.max.y < box.min.y || box.max.z < box.min.z) return;
  Frustum& frustum = meshFrustum();
  // Moving the frustum into mesh space lets the stored box be tested as it is, still aligned to
  // the axes.
  frustum.setTransformed(rc.worldFrustum, getRenderTransform().inverse());
  if (!frustum.cullBox(box)) return;

  const auto& surfaces = mesh_->surfaces;
  // The size is compared too because the draw loop below indexes the brushes by surface number and
  // needs one for each.
  if (brushStamp_ != mesh_->brushCounter || surfaceBrushes_.size() != surfaces.size()) {
    surfaceBrushes_.clear();
    for (const auto& s : surfaces) surfaceBrushes_.emplace_back(s->getBrush(), renderBrush_);
    brushStamp_ = mesh_->brushCounter;
  }

  const bool skinned = !mesh_->boneMatrices.empty();
  // The records are shared by all mesh models, so they must be filled in the same draw that reads
  // them.
  if (skinned) buildSkin();
  for (size_t i = 0; i < surfaces.size(); ++i) {
    MeshSurface& s = *surfaces[i];
    DeviceMesh* dm = skinned ? s.getSkinnedDeviceMesh(skinBones()) : s.getDeviceMesh();
    if (dm) enqueueWithBrush(dm, 0, s.countVertices(), 0, s.countTriangles(), surfaceBrushes_[i]);
  }
}
