// Terrain rendering: the view-dependent triangulation rebuilt every camera
// pass. From the two root triangles the split queue always refines the
// triangle whose height error over its distance from the eye is largest,
// splitting coarser neighbours first so no crack opens, culling against the
// frustum in terrain space, until the detail's number of triangles is
// reached; the survivors go into the device mesh and the model's queue.
#include <algorithm>

#include "content3d/terrain/terrain_data.h"
#include "content3d/terrain/terrain_working_state.h"
#include "engine3d/world/engine_stats.h"
#include "engine3d/world/model.h"
#include "engine3d/scene/device_mesh.h"

namespace {

constexpr float kPriorityThreshold = 1e-6f;
// Refinement stops short of the 16-bit index limit by more than one forced
// chain of splits can add (one vertex per bintree level).
constexpr int kVertexLimit = 65536 - 64;

TerrainWorkingState& ws() { return terrainState(); }

const TerrainVertex& vertex(int i) { return ws().vertexPool[size_t(i)]; }

// The link of n that points at old now points at now (leg c-a, else leg a-b,
// else the base).
void repoint(TerrainNode* n, TerrainNode* old, TerrainNode* now) {
  if (!n) return;
  if (n->left == old)
    n->left = now;
  else if (n->right == old)
    n->right = now;
  else if (n->base == old)
    n->base = now;
}

void draw(TerrainNode* n) {
  n->flags |= TerrainNode::kFinal;
  ws().drawnList.push_back(n);
}

void cull(TerrainNode* n) {
  repoint(n->left, n, nullptr);
  repoint(n->right, n, nullptr);
  repoint(n->base, n, nullptr);
  ws().giveNode(n);
}

// Files a new node: culled, drawn as it is, or queued for splitting.
void classify(TerrainNode* n) {
  TerrainWorkingState& s = ws();
  const TerrainData& t = *s.currentTerrain;
  ++s.liveTriangles;
  const int k = n->index;
  const TerrainVertex &a = vertex(n->apex), &b = vertex(n->b), &c = vertex(n->c);
  if (k < t.treeEntries() && t.errorByte(k) != 0) {
    if (k < t.treeEntries() / 2 && (n->flags & TerrainNode::kPlaneBits)) {
      const float top = float(t.maxHeightByte(k)) / 255.0f;
      const Vector points[6] = {{a.x, 0, a.z}, {b.x, 0, b.z}, {c.x, 0, c.z},
                                {a.x, top, a.z}, {b.x, top, b.z}, {c.x, top, c.z}};
      for (int i = 0; i < 6; ++i) {
        if (!(n->flags & (1u << i))) continue;
        int inside = 0;
        for (const Vector& p : points) inside += s.frustum.planes[i].distance(p) >= 0;
        if (inside == 0) return cull(n);
        if (inside == 6) n->flags &= uint16_t(~(1u << i));
      }
    }
    if (n->flags & TerrainNode::kFinal) return draw(n);
    const Vector mid = b.position().add(c.position()).scaled(0.5f);
    n->priority = float(t.errorByte(k)) / std::max(s.eye.distance(mid), 1e-6f);
    if (n->priority > kPriorityThreshold)
      s.splitQueue.push(n);
    else
      draw(n);
    return;
  }
  if (n->flags & TerrainNode::kPlaneBits) {
    const Vector corners[3] = {a.position(), b.position(), c.position()};
    for (int i = 0; i < 6; ++i) {
      if (!(n->flags & (1u << i))) continue;
      const Plane& p = s.frustum.planes[i];
      if (p.distance(corners[0]) < 0 && p.distance(corners[1]) < 0 && p.distance(corners[2]) < 0) return cull(n);
    }
  }
  draw(n);
}

TerrainNode* makeNode(int index, uint16_t flags, int apex, int b, int c) {
  TerrainNode* n = ws().takeNode();
  n->index = index;
  n->flags = flags;
  n->apex = uint16_t(apex), n->b = uint16_t(b), n->c = uint16_t(c);
  return n;
}

// The two children of n at the new vertex m, linked to each other and to n's
// leg neighbours; n's hypotenuse is left to the caller.
void splitChildren(TerrainNode* n, int m, TerrainNode*& c0, TerrainNode*& c1) {
  c0 = makeNode(2 * n->index, n->flags, m, n->c, n->apex);
  c1 = makeNode(2 * n->index + 1, n->flags, m, n->apex, n->b);
  c0->base = n->left;
  c1->base = n->right;
  c0->left = c1;
  c1->right = c0;
  repoint(c0->base, n, c0);
  repoint(c1->base, n, c1);
}

void split(TerrainNode* t) {
  TerrainWorkingState& s = ws();
  if (t->base && t->base->base != t) split(t->base); // coarser: now t's base is its child
  TerrainNode* b = t->base;

  const TerrainVertex vb = vertex(t->b), vc = vertex(t->c);
  TerrainVertex m = s.currentTerrain->vertexAt((vb.gridX + vc.gridX) / 2, (vb.gridZ + vc.gridZ) / 2);
  m.startHeight = (vb.y + vc.y) * 0.5f;
  const int mi = s.addVertex(m);

  TerrainNode *c0, *c1;
  splitChildren(t, mi, c0, c1);
  if (b) {
    TerrainNode *d0, *d1;
    splitChildren(b, mi, d0, d1);
    c1->left = d0, d0->right = c1;
    d1->left = c0, c0->right = d1;
    b->index = 0;
    --s.liveTriangles;
    classify(d0);
    classify(d1);
  }
  t->index = 0;
  --s.liveTriangles;
  classify(c0);
  classify(c1);
}

void releaseAll() {
  TerrainWorkingState& s = ws();
  for (TerrainNode* n : s.drawnList) s.giveNode(n);
  for (TerrainNode* n : s.splitQueue.nodes()) s.giveNode(n);
  s.drawnList.clear();
  s.splitQueue.clear();
}

} // namespace

void TerrainData::render(Model& model, const RenderContext& rc) {
  TerrainWorkingState& s = ws();
  s.currentTerrain = this;
  ensureTree();

  s.frustum.setTransformed(rc.worldFrustum, model.getRenderTransform().inverse());
  s.eye = s.frustum.points[Frustum::kEye];

  s.liveTriangles = 0;
  s.splitQueue.clear();
  s.drawnList.clear();
  s.vertexCount = 0;
  TerrainVertex corners[4];
  cornerVertices(corners);
  for (const TerrainVertex& v : corners) s.addVertex(v);

  TerrainNode* r2 = makeNode(2, TerrainNode::kPlaneBits, 1, 2, 0);
  TerrainNode* r3 = makeNode(3, TerrainNode::kPlaneBits, 3, 0, 2);
  r2->base = r3, r3->base = r2;
  classify(r2);
  classify(r3);

  while (!s.splitQueue.empty() && s.liveTriangles < detail_ && s.vertexCount < kVertexLimit) {
    TerrainNode* n = s.splitQueue.pop();
    if (n->index != 0) split(n);
    s.giveNode(n);
  }

  if (!mesh_) return releaseAll();

  int leftovers = 0;
  for (TerrainNode* n : s.splitQueue.nodes()) {
    if (n->index != 0) {
      s.drawnList.push_back(n);
      ++leftovers;
    } else {
      s.giveNode(n);
    }
  }
  s.splitQueue.clear();

  if (morph_) {
    int n = leftovers / 4;
    if (n > 0) {
      n = std::min(n, s.vertexCount);
      const float step = 1.0f / float(n);
      float t = 0;
      for (int j = s.vertexCount - n; j < s.vertexCount; ++j, t += step) {
        TerrainVertex& v = s.vertexPool[size_t(j)];
        v.y += (v.startHeight - v.y) * t;
      }
    }
  }

  const int drawn = int(s.drawnList.size());
  if (s.vertexCount > meshVertices_ || drawn > meshTriangles_) {
    meshVertices_ = std::max(meshVertices_, s.vertexCount + 32);
    meshTriangles_ = std::max(meshTriangles_, drawn + 32);
    remakeMesh();
    if (!mesh_) return releaseAll();
  }

  DeviceVertex* out = mesh_->lock();
  for (int i = 0; i < s.vertexCount; ++i) {
    const TerrainVertex& v = s.vertexPool[size_t(i)];
    const Vector n = shading_ ? shadingNormal(int(v.x), int(v.z)) : Vector(0, 1, 0);
    const float u = v.x, w = float(size_) - v.z;
    out[i] = {v.x, v.y, v.z, n.x, n.y, n.z, 0xFFFFFFFFu, u, w, u, w};
  }
  uint16_t* idx = mesh_->indices();
  int triangles = 0;
  for (TerrainNode* n : s.drawnList) {
    if (n->index != 0) {
      uint16_t* tri = idx + 3 * triangles++;
      tri[0] = n->apex, tri[1] = n->c, tri[2] = n->b;
    }
    s.giveNode(n);
  }
  s.drawnList.clear();
  mesh_->unlock();

  s.mostVertices = std::max(s.mostVertices, s.vertexCount);
  s.mostTriangles = std::max(s.mostTriangles, triangles);
  engineStats[kStatTerrainVertices] = float(s.mostVertices);
  engineStats[kStatTerrainTriangles] = float(s.mostTriangles);
  model.enqueue(mesh_, 0, s.vertexCount, 0, triangles);
}
