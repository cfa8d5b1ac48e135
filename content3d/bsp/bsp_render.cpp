// Drawing a level: the eye's cluster, the walk of the node tree near side
// first with frustum culling that drops planes a box lies wholly inside, the
// cluster visibility rows, every visible face queued once into its surface,
// and the surfaces drawn through the scene; and the two lighting modes.
#include "content3d/bsp/bsp_data.h"

#include "engine3d/world/render_context.h"
#include "engine3d/scene/scene.h"

namespace {

// The pass being drawn, in the level's space: one level is drawn at a time.
struct PassState {
  Vector eye;
  int eyeCluster = -1;
  Frustum frustum;
};

PassState& pass() {
  static PassState s;
  return s;
}

constexpr unsigned kAllPlanes = 63;

// Outside when all eight corners lie behind one plane of the mask; a plane
// with all eight in front leaves the mask, so the subtree is not tested
// against it again.
bool boxInFrustum(const Box& box, unsigned& mask) {
  const Frustum& f = pass().frustum;
  for (int i = 0; i < 6; ++i) {
    if (!(mask & (1u << i))) continue;
    int inside = 0;
    for (int n = 0; n < 8; ++n)
      if (f.planes[i].distance(box.corner(n)) >= 0) ++inside;
    if (inside == 0) return false;
    if (inside == 8) mask &= ~(1u << i);
  }
  return true;
}

int sideOf(const BSPNode& node, const Vector& p) { return node.plane.distance(p) >= 0 ? 0 : 1; }

} // namespace

int BSPData::clusterAt(const Vector& point) const {
  const BSPNode* node = root_.get();
  while (node) {
    const int side = sideOf(*node, point);
    if (!node->child[side]) return node->leaf[side]->cluster;
    node = node->child[side].get();
  }
  return -1;
}

bool BSPData::clusterVisible(int from, int to) const {
  if (visRows_.empty() || from < 0 || to < 0) return true;
  const int64_t column = from / 8;
  const int64_t index = int64_t(to) * visRowSize_ + column;
  if (column >= visRowSize_ || uint64_t(index) >= visRows_.size()) return true;
  return (visRows_[size_t(index)] >> (from & 7)) & 1;
}

void BSPData::render(Scene& scene, const Transform& modelToWorld, const RenderContext& rc) {
  if (!root_) return;
  PassState& s = pass();
  const Transform toModel = modelToWorld.inverse();
  s.eye = toModel.apply(rc.camera.position);
  s.frustum.setTransformed(rc.worldFrustum, toModel);
  s.eyeCluster = clusterAt(s.eye);
  drawNode(*root_, kAllPlanes);
  if (queued_.empty()) return;

  scene.setAmbient2(ambient_);
  scene.setWorldMatrix(&modelToWorld);
  for (BSPSurface* surface : queued_) {
    scene.setBrush(surface->brush.renderState());
    for (BSPFace* face : surface->queue) {
      scene.render(surface->mesh, face->firstVertex, face->vertexCount, face->firstTriangle, face->triangleCount);
      face->surface = surface;
    }
    surface->queue.clear();
  }
  queued_.clear();
}

void BSPData::drawNode(const BSPNode& node, unsigned mask) {
  if (mask && !boxInFrustum(node.box, mask)) return;
  const int near = sideOf(node, pass().eye);
  for (int side : {near, 1 - near}) {
    if (node.child[side]) drawNode(*node.child[side], mask);
    else drawLeaf(*node.leaf[side], mask);
  }
}

void BSPData::drawLeaf(const BSPLeaf& leaf, unsigned mask) {
  if (leaf.cluster < 0) return;
  const int eye = pass().eyeCluster;
  if (eye >= 0 && !clusterVisible(eye, leaf.cluster)) return;
  if (mask && !boxInFrustum(leaf.box, mask)) return;
  for (BSPFace* face : leaf.faces) {
    BSPSurface* surface = face->surface;
    if (!surface) continue; // already queued this pass
    if (surface->queue.empty()) queued_.push_back(surface);
    surface->queue.push_back(face);
    face->surface = nullptr;
  }
}

void BSPData::setLighting(bool on) {
  if (on == lighting_) return;
  lighting_ = on;
  for (auto& s : surfaces_) {
    const bool textured = s->texture >= 0 && size_t(s->texture) < textures_.size();
    const Texture none;
    const Texture& texture = textured ? textures_[size_t(s->texture)] : none;
    const bool lightmapped = s->lightmap >= 0 && size_t(s->lightmap) < lightmaps_.size();
    if (on && lightmapped) {
      s->brush.setFX(kFxLevelLighting);
      s->brush.setTexture(0, lightmaps_[size_t(s->lightmap)], 0);
      if (textured) s->brush.setTexture(1, texture, 0);
    } else if (on) {
      s->brush.setFX(kFxLevelLighting | kFxEmissiveVertexColors);
      if (textured) s->brush.setTexture(0, texture, 0);
    } else {
      s->brush.setFX(kFxLevelLighting | kFxEmissiveVertexColors);
      s->brush.setTexture(0, texture, 0);
      s->brush.setTexture(1, none, 0);
    }
  }
}
