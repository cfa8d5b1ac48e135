// Building a level from its file: the node tree with its leaves, the faces
// grouped into one surface per texture-and-lightmap pair (patches tessellated
// into grids), the collision triangles of every solid face, the textures, the
// lightmaps through the gamma table, the device meshes and the visibility rows.
#include "content3d/bsp/bsp_data.h"

#include <cmath>
#include <map>
#include <new>
#include <utility>

#include "content3d/bsp/bsp_file.h"
#include "content3d/bsp/bsp_patch.h"
#include "content3d/loaders/file_bytes.h"
#include "media/gfx/canvas.h"
#include "engine3d/scene/device_mesh.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "runtime/lang/float_truncation.h"

namespace {

constexpr int kPatchLevel = 1;
// Faces index their vertices with 16 bits from the face's first vertex.
constexpr int64_t kMaxFaceVertices = 65536;
// Vertices and triangles a build may make (patch grids, surface vertex lists,
// collision geometry); a file that asks for more is refused.
constexpr size_t kMaxBuildItems = size_t(1) << 21;

// Texture record bits: contents 1 solid; flags 0x80 and 0x4 not drawn.
constexpr int32_t kContentsSolid = 0x1;
constexpr int32_t kFlagsNotDrawn = 0x84;

// File (x, y, z) to model (-y, z, x).
Vector modelPoint(const float p[3]) { return {-p[1], p[2], p[0]}; }

// The box of the eight corners: each model axis takes one file axis, so the
// two opposite corners give every coordinate the eight do.
Box modelBox(const int32_t mins[3], const int32_t maxs[3]) {
  Box b;
  const float low[3] = {float(mins[0]), float(mins[1]), float(mins[2])};
  const float high[3] = {float(maxs[0]), float(maxs[1]), float(maxs[2])};
  b.update(modelPoint(low));
  b.update(modelPoint(high));
  return b;
}

// n . p = dist in the file; n . p + d = 0 here.
Plane modelPlane(const BSPFilePlane& p) { return {modelPoint(p.normal), -p.dist}; }

DeviceVertex deviceVertex(const BSPFileVertex& v) {
  const Vector p = modelPoint(v.position), n = modelPoint(v.normal);
  const uint32_t color = 0xFF000000u | uint32_t(v.color[0]) << 16 | uint32_t(v.color[1]) << 8 | v.color[2];
  return {p.x, p.y, p.z, n.x, n.y, n.z, color, v.lightmapCoord[0], v.lightmapCoord[1], v.texCoord[0], v.texCoord[1]};
}

} // namespace

// The working state of one build; nothing of it outlives the constructor.
struct BSPBuild {
  // The faces of one texture-and-lightmap pair: their vertices (a file vertex,
  // or -(n + 1) for patch vertex n) and face-relative indices, three a triangle.
  struct Group {
    int texture, lightmap;
    std::vector<int> vertices;
    std::vector<int> indices;
  };

  BSPData& level;
  BSPFile& file;
  std::vector<BSPFace*> faceMap; // file face -> its drawn face, once made
  std::map<std::pair<int, int>, size_t> groupMap;
  std::vector<Group> groups;      // in creation order
  std::vector<size_t> faceGroups; // the group of each of level.faces_
  std::vector<BSPFileVertex> patchVertices;
  std::vector<Vector> collisionExtra; // after the file's vertices
  std::vector<ColliderTriangle> collisionTriangles;
  // File vertex -> its face-relative index, for the face whose number is
  // beside it (so no table is cleared between faces).
  struct LocalVertex {
    uint32_t face = 0;
    int index = 0;
  };
  std::vector<LocalVertex> local;
  uint32_t faceNumber = 0;
  size_t items = 0;

  BSPBuild(BSPData& l, BSPFile& f)
      : level(l), file(f), faceMap(f.faces.size(), nullptr), local(f.vertices.size()) {
    collisionTriangles.reserve(f.meshVertices.size() / 3);
  }

  bool spend(size_t n) { return (items += n) <= kMaxBuildItems; }

  bool buildNode(int index, std::unique_ptr<BSPNode>& out);
  bool buildLeaf(int index, std::unique_ptr<BSPLeaf>& out);
  bool addFace(BSPLeaf& leaf, int f);
  bool addFaceTriangles(BSPFace* face, Group* group, const BSPFileFace& F);
  bool addPatch(BSPFace* face, Group* group, const BSPFileFace& F);
  void makeCollider();
  void makeTextures();
  bool makeLightmaps(float gammaAdjustment);
  void makeSurfaces();
};

bool BSPBuild::buildNode(int index, std::unique_ptr<BSPNode>& out) {
  const BSPFileNode& n = file.nodes[size_t(index)];
  auto node = std::make_unique<BSPNode>();
  node->box = modelBox(n.mins, n.maxs);
  node->plane = modelPlane(file.planes[size_t(n.plane)]);
  for (int side = 0; side < 2; ++side) {
    const int32_t c = n.children[side];
    if (!(c >= 0 ? buildNode(c, node->child[side]) : buildLeaf(-(c + 1), node->leaf[side]))) return false;
  }
  out = std::move(node);
  return true;
}

bool BSPBuild::buildLeaf(int index, std::unique_ptr<BSPLeaf>& out) {
  const BSPFileLeaf& l = file.leaves[size_t(index)];
  auto leaf = std::make_unique<BSPLeaf>();
  leaf->cluster = l.cluster;
  leaf->box = modelBox(l.mins, l.maxs);
  leaf->faces.reserve(size_t(l.leafFaceCount));
  for (int k = 0; k < l.leafFaceCount; ++k)
    if (!addFace(*leaf, file.leafFaces[size_t(l.firstLeafFace + k)])) return false;
  out = std::move(leaf);
  return true;
}

bool BSPBuild::addFace(BSPLeaf& leaf, int f) {
  if (BSPFace* known = faceMap[size_t(f)]) {
    leaf.faces.push_back(known);
    return true;
  }
  const BSPFileFace& F = file.faces[size_t(f)];
  if (F.type == 1 || F.type == 3) {
    if (F.meshVertexCount <= 0 || F.meshVertexCount % 3 != 0) return true; // nothing to draw or collide
  } else if (F.type != 2) {
    return true;
  }
  bool drawn = true;
  if (F.texture >= 0) {
    if (size_t(F.texture) >= file.textures.size()) return false;
    const BSPFileTexture& t = file.textures[size_t(F.texture)];
    if (!(t.contents & kContentsSolid)) return true;
    if (t.flags & kFlagsNotDrawn) drawn = false; // collides only
  }

  BSPFace* face = nullptr;
  Group* group = nullptr;
  if (drawn) {
    // A lightmap the file does not hold leaves the face vertex-lit.
    const int lightmap = F.lightmap < file.lightmapCount ? F.lightmap : -1;
    auto [it, added] = groupMap.try_emplace({F.texture, lightmap}, groups.size());
    if (added) groups.push_back({F.texture, lightmap, {}, {}});
    group = &groups[it->second];
    auto owned = std::make_unique<BSPFace>();
    face = owned.get();
    face->firstVertex = int(group->vertices.size());
    face->firstTriangle = int(group->indices.size()); // in indices until the surfaces are made
    level.faces_.push_back(std::move(owned));
    faceGroups.push_back(it->second);
    leaf.faces.push_back(face);
    faceMap[size_t(f)] = face;
  }
  return F.type == 2 ? addPatch(face, group, F) : addFaceTriangles(face, group, F);
}

bool BSPBuild::addFaceTriangles(BSPFace* face, Group* group, const BSPFileFace& F) {
  if (!spanInside(file.meshVertices.size(), F.firstMeshVertex, F.meshVertexCount)) return false;
  if (!spend(size_t(F.meshVertexCount) * 2)) return false;
  ++faceNumber;
  for (int t = 0; t < F.meshVertexCount; t += 3) {
    int v[3];
    for (int k = 0; k < 3; ++k) {
      const int64_t index = int64_t(F.firstVertex) + file.meshVertices[size_t(F.firstMeshVertex + t + k)];
      if (index < 0 || uint64_t(index) >= file.vertices.size()) return false;
      v[k] = int(index);
    }
    if (face) {
      for (int k = 0; k < 3; ++k) {
        LocalVertex& lv = local[size_t(v[k])];
        if (lv.face != faceNumber) {
          if (face->vertexCount == kMaxFaceVertices) return false;
          lv.face = faceNumber;
          lv.index = int(group->vertices.size()) - face->firstVertex;
          group->vertices.push_back(v[k]);
          ++face->vertexCount;
        }
        group->indices.push_back(lv.index);
        ++face->triangleCount;
      }
    }
    collisionTriangles.push_back({nullptr, v[0], v[1], v[2], 0});
  }
  return true;
}

bool BSPBuild::addPatch(BSPFace* face, Group* group, const BSPFileFace& F) {
  const int w = F.patchWidth, h = F.patchHeight;
  // Quadratic patches have an odd number of control points each way, at least three.
  if (w < 3 || h < 3 || w % 2 == 0 || h % 2 == 0) return false;
  if (!spanInside(file.vertices.size(), F.firstVertex, int64_t(w) * h)) return false;
  const BSPFileVertex* controls = &file.vertices[size_t(F.firstVertex)];

  if (face) {
    const int64_t s = int64_t(1) << kPatchLevel;
    if ((s * (w - 1) + 1) * (s * (h - 1) + 1) > kMaxFaceVertices) return false;
    int gw = 0, gh = 0;
    std::vector<BSPFileVertex> grid = tessellatePatch(controls, w, h, kPatchLevel, gw, gh);
    if (!spend(grid.size() * 3 + size_t(gw - 1) * size_t(gh - 1) * 6)) return false;
    const int base = int(group->vertices.size()) - face->firstVertex;
    for (const BSPFileVertex& v : grid) {
      group->vertices.push_back(-int(patchVertices.size()) - 1);
      patchVertices.push_back(v);
    }
    face->vertexCount += gw * gh;
    for (int r = 0; r < gh - 1; ++r)
      for (int c = 0; c < gw - 1; ++c) {
        const int p = base + r * gw + c;
        for (int i : {p, p + gw, p + 1, p + gw + 1, p + 1, p + gw}) group->indices.push_back(i);
      }
    face->triangleCount += 6 * (gw - 1) * (gh - 1);
  }

  if (!spend(size_t(w) * size_t(h) * 3)) return false;
  int cw = 0, ch = 0;
  const std::vector<BSPFileVertex> grid = tessellatePatch(controls, w, h, 0, cw, ch);
  const int first = int(file.vertices.size() + collisionExtra.size());
  for (const BSPFileVertex& v : grid) collisionExtra.push_back(modelPoint(v.position));
  for (int r = 0; r < h - 1; ++r)
    for (int c = 0; c < w - 1; ++c) {
      const int p = first + r * w + c;
      collisionTriangles.push_back({nullptr, p, p + w, p + 1, 0});
      collisionTriangles.push_back({nullptr, p + w + 1, p + 1, p + w, 0});
    }
  return true;
}

void BSPBuild::makeCollider() {
  std::vector<Vector> vertices;
  vertices.reserve(file.vertices.size() + collisionExtra.size());
  for (const BSPFileVertex& v : file.vertices) vertices.push_back(modelPoint(v.position));
  vertices.insert(vertices.end(), collisionExtra.begin(), collisionExtra.end());
  // The collider builds its tree at the level's first collision.
  level.collider_ = std::make_unique<MeshCollider>(std::move(vertices), std::move(collisionTriangles));
  collisionExtra.clear();
  collisionTriangles.clear();
}

void BSPBuild::makeTextures() {
  for (const BSPFileTexture& record : file.textures) {
    Texture t;
    t.load(record.name + ".tga", kCanvasColorTexture);
    if (!t.getFrame(0)) t.load(record.name + ".jpg", kCanvasColorTexture);
    t.setCoords(1); // lightmaps take coordinate set 0
    level.textures_.push_back(std::move(t));
  }
}

// False when the file no longer gives a lightmap it listed.
bool BSPBuild::makeLightmaps(float gammaAdjustment) {
  // The adjusted channel value of each byte, already in its place in a pixel.
  const float exponent = 1 - gammaAdjustment;
  uint32_t red[256], green[256], blue[256];
  for (int i = 0; i < 256; ++i) {
    const uint32_t g = uint32_t(truncateToInt(std::pow(float(i) * (1.0f / 255), exponent) * 255)) & 0xFF;
    red[i] = 0xFF000000u | g << 16, green[i] = g << 8, blue[i] = g;
  }

  constexpr int kSide = BSPFile::kLightmapSize;
  std::vector<uint8_t> bytes(BSPFile::kLightmapBytes);
  for (int n = 0; n < file.lightmapCount; ++n) {
    if (!file.readLightmap(n, bytes.data())) return false;
    Texture t;
    t.create(kSide, kSide, kCanvasColorTexture | kCanvasMipmapped | kCanvasClampU | kCanvasClampV, 1);
    t.setBlend(kBlendAdd);
    if (Canvas* canvas = t.getFrame(0)) {
      const uint8_t* rgb = bytes.data();
      uint32_t row[kSide];
      canvas->lock();
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x, rgb += 3)
          row[x] = red[rgb[0]] | green[rgb[1]] | blue[rgb[2]];
        canvas->setPixelsFast(0, y, row, kSide);
      }
      canvas->unlock();
    }
    level.lightmaps_.push_back(std::move(t));
  }
  return true;
}

void BSPBuild::makeSurfaces() {
  GraphicsDevice* device = activeGraphicsDevice;
  for (const Group& g : groups) {
    auto surface = std::make_unique<BSPSurface>();
    surface->texture = g.texture;
    surface->lightmap = g.lightmap;
    const int triangles = int(g.indices.size() / 3);
    if (device) surface->mesh = createMesh(*device, int(g.vertices.size()), triangles);
    if (DeviceMesh* mesh = surface->mesh) {
      level.meshDevice_ = device;
      DeviceVertex* out = mesh->lock();
      for (size_t k = 0; k < g.vertices.size(); ++k) {
        const int v = g.vertices[k];
        out[k] = deviceVertex(v >= 0 ? file.vertices[size_t(v)] : patchVertices[size_t(-v - 1)]);
      }
      uint16_t* indices = mesh->indices();
      for (size_t k = 0; k < g.indices.size(); ++k) indices[k] = uint16_t(g.indices[k]);
      mesh->unlock();
    }
    level.surfaces_.push_back(std::move(surface));
  }
  for (size_t i = 0; i < level.faces_.size(); ++i) {
    BSPFace& face = *level.faces_[i];
    face.surface = level.surfaces_[faceGroups[i]].get();
    face.firstTriangle /= 3;
    face.triangleCount /= 3;
  }
}

BSPData::BSPData(const std::string& file, float gammaAdjustment) {
  try {
    BSPFile contents;
    if (!contents.read(file)) return;
    BSPBuild build(*this, contents);
    if (!build.buildNode(0, root_)) {
      release();
      return;
    }
    build.makeCollider();
    build.makeTextures();
    if (!build.makeLightmaps(gammaAdjustment)) {
      release();
      return;
    }
    build.makeSurfaces();
    visRowSize_ = contents.visRowSize;
    visRows_ = contents.visRows;
    setLighting(true);
  } catch (const std::bad_alloc&) {
    release();
  }
}

BSPData::~BSPData() { release(); }

void BSPData::release() {
  for (auto& s : surfaces_)
    if (s->mesh && meshDevice_ && meshDevice_ == activeGraphicsDevice) meshDevice_->freeMesh(s->mesh);
  root_.reset();
  faces_.clear();
  surfaces_.clear();
  queued_.clear();
  textures_.clear();
  lightmaps_.clear();
  visRows_.clear();
  collider_.reset();
}
