// The t3d reader. Chunks are a four-character tag and a 32-bit body length;
// every body is read within its bounds, so a length that overruns its parent,
// an entry cut off by its chunk's end or a string without its NUL refuses the
// file. Texture, brush and vertex ids outside what was read before them are
// passed over: a texture layer stays empty, a triangle or bone weight is dropped.
//
// Each node with a "MESH" keeps its own builder, so the "BONE" chunks of its
// descendants bind its vertices even when a descendant has a mesh too.
#include "content3d/loaders/t3d_loader.h"

#include <algorithm>

#include "content3d/loaders/byte_reader.h"
#include "content3d/loaders/file_bytes.h"
#include "engine3d/mesh/mesh_model.h"
#include "engine3d/world/pivot.h"

namespace {

constexpr uint32_t tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kRoot = tag("TV3D"), kTextures = tag("TEXS"), kBrushes = tag("BRUS"), kNode = tag("NODE"),
                   kMesh = tag("MESH"), kVertices = tag("VRTS"), kTriangles = tag("TRIS"), kBone = tag("BONE"),
                   kKeys = tag("KEYS"), kAnim = tag("ANIM");

constexpr int kMaxNodeDepth = 256;

// The geometry of one node's mesh while its node is open.
struct OpenMesh {
  MeshBuilder builder;
  std::vector<float> strongestWeight; // one per collected vertex
  std::vector<Object*> bones;         // in reading order; bone index k names bones[k - 1]
};

// Working state of the load in progress.
struct LoadT3D {
  std::vector<Texture> textures;
  std::vector<Brush> brushes;
  bool failed = false; // a structural fault: the file is refused

  void clear() {
    textures.clear();
    brushes.clear();
    failed = false;
  }
};
LoadT3D state;

// Chunk headers: a four-character tag and the body's length.
bool readHeader(ByteReader& r, uint32_t& id, uint64_t& bodyLength) {
  id = r.u32();
  const int32_t length = r.i32();
  if (length < 0) r.fail();
  bodyLength = uint64_t(length);
  return true;
}

template <class Handler> void forEachChunk(ByteReader& r, Handler&& handle) {
  walkChunks<uint32_t>(r, state.failed, readHeader, handle);
}

void readTextures(ByteReader& r) {
  while (!r.atEnd() && r.ok()) {
    const std::string file = r.cstring();
    const int32_t flags = r.i32(), blend = r.i32();
    const float x = r.f32(), y = r.f32(), su = r.f32(), sv = r.f32(), rotation = r.f32();
    if (!r.ok()) return;
    Texture texture;
    texture.load(file, flags);
    texture.setBlend(blend);
    if (x != 0 || y != 0) texture.setPosition(x, y);
    if (su != 1 || sv != 1) texture.setScale(su, sv);
    if (rotation != 0) texture.setRotation(rotation);
    state.textures.push_back(texture);
  }
}

void readBrushes(ByteReader& r) {
  const int32_t idCount = r.i32();
  if (idCount < 0) return r.fail();
  while (!r.atEnd() && r.ok()) {
    r.cstring(); // the brush's name is not kept
    const Vector color = r.vector3();
    const float alpha = r.f32(), shininess = r.f32();
    const int32_t blend = r.i32(), fx = r.i32();
    if (!r.has(uint64_t(idCount) * 4)) return r.fail();
    int32_t ids[kBrushLayers];
    std::fill(std::begin(ids), std::end(ids), -1);
    for (int32_t i = 0; i < idCount; ++i) {
      const int32_t id = r.i32();
      if (i < kBrushLayers) ids[i] = id; // layers past the eighth are read and dropped
    }
    Brush brush;
    brush.setColor(color);
    brush.setAlpha(alpha);
    brush.setShininess(shininess);
    brush.setBlend(blend);
    brush.setFX(uint32_t(fx));
    for (int layer = 0; layer < kBrushLayers; ++layer)
      if (ids[layer] >= 0 && size_t(ids[layer]) < state.textures.size())
        brush.setTexture(layer, state.textures[size_t(ids[layer])], 0);
    state.brushes.push_back(brush);
  }
}

void readVertices(ByteReader& r, OpenMesh& mesh) {
  const int32_t flags = r.i32(), sets = r.i32(), setSize = r.i32();
  if (!r.ok() || sets < 0 || setSize < 0) return r.fail();
  const bool normals = flags & 1, colors = flags & 2;
  const uint64_t size = 12 + (normals ? 12 : 0) + (colors ? 16 : 0) + uint64_t(sets) * uint64_t(setSize) * 4;
  while (!r.atEnd()) {
    if (!r.has(size) || mesh.builder.vertexCount() >= MeshBuilder::kMaxVertices) return r.fail();
    SurfaceVertex v;
    v.coords = r.vector3();
    if (normals) v.normal = r.vector3();
    if (colors) {
      v.color = r.vector3();
      r.f32(); // alpha is not kept
    }
    // u and v of the first two sets are kept; the rest is passed over in one
    // step, so that many empty sets cost nothing.
    const int32_t keptSets = std::min(sets, 2), keptValues = std::min(setSize, 2);
    for (int32_t s = 0; s < keptSets; ++s) {
      if (keptValues > 0) v.tex[s].u = r.f32();
      if (keptValues > 1) v.tex[s].v = r.f32();
      r.skip(uint64_t(setSize - keptValues) * 4);
    }
    r.skip(uint64_t(sets - keptSets) * uint64_t(setSize) * 4);
    mesh.builder.addVertex(v);
    mesh.strongestWeight.push_back(0);
  }
}

void readTriangles(ByteReader& r, OpenMesh& mesh) {
  const int32_t id = r.i32();
  if (!r.ok()) return;
  if (id >= 0 && size_t(id) >= state.brushes.size()) return; // a brush not read: the triangles are passed over
  const Brush brush = id < 0 ? Brush() : state.brushes[size_t(id)];
  const int32_t count = mesh.builder.vertexCount();
  while (!r.atEnd() && r.ok()) {
    const int32_t a = r.i32(), b = r.i32(), c = r.i32();
    if (r.ok() && a >= 0 && b >= 0 && c >= 0 && a < count && b < count && c < count)
      mesh.builder.addTriangle(uint32_t(a), uint32_t(b), uint32_t(c), brush);
  }
}

void bindBone(ByteReader& r, OpenMesh& mesh, Object* bone) {
  mesh.bones.push_back(bone);
  while (!r.atEnd() && r.ok()) {
    const int32_t vertex = r.i32();
    const float weight = r.f32();
    if (!r.ok() || vertex < 0 || vertex >= mesh.builder.vertexCount()) continue;
    float& strongest = mesh.strongestWeight[size_t(vertex)];
    if (weight > strongest) {
      strongest = weight;
      mesh.builder.vertex(vertex).bone = int(mesh.bones.size());
    }
  }
}

void readKeys(ByteReader& r, Animation& keys) {
  const int32_t flags = r.i32();
  while (!r.atEnd() && r.ok()) {
    const int32_t frame = r.i32();
    Vector position, scale;
    Quat rotation;
    if (flags & 1) position = r.vector3();
    if (flags & 2) scale = r.vector3();
    if (flags & 4) {
      const float w = r.f32(), x = r.f32(), y = r.f32(), z = r.f32();
      rotation = Quat(w, x, y, z);
    }
    if (!r.ok()) return;
    if (flags & 1) keys.setPositionKey(frame, position);
    if (flags & 2) keys.setScaleKey(frame, scale);
    if (flags & 4) keys.setRotationKey(frame, rotation);
  }
}

// A node and its descendants; none on a fault. enclosing is the mesh of the
// nearest enclosing node that has one.
std::unique_ptr<Object> readNode(ByteReader& r, OpenMesh* enclosing, int depth) {
  if (depth > kMaxNodeDepth) {
    state.failed = true;
    return nullptr;
  }
  const std::string name = r.cstring();
  const Vector position = r.vector3(), scale = r.vector3();
  const float w = r.f32(), x = r.f32(), y = r.f32(), z = r.f32();
  if (!r.ok()) return nullptr;

  Animation keys;
  int frames = 0;
  std::unique_ptr<Object> entity;
  MeshModel* mesh = nullptr; // the node's mesh while it is the node's entity
  std::unique_ptr<OpenMesh> own;
  // A later "MESH" or "BONE" chunk takes the entity's place; the one it
  // replaces stays in the tree as the new entity's child, so nothing that
  // refers to it (children, bone lists) is left dangling.
  auto replaceEntity = [&](std::unique_ptr<Object> next) {
    if (entity) entity.release()->setParent(next.get());
    entity = std::move(next);
  };

  forEachChunk(r, [&](uint32_t id, ByteReader& body) {
    if (id == kMesh) {
      body.i32(); // brush id, not used
      if (!own) own = std::make_unique<OpenMesh>();
      forEachChunk(body, [&](uint32_t sub, ByteReader& part) {
        if (sub == kVertices) readVertices(part, *own);
        else if (sub == kTriangles) readTriangles(part, *own);
      });
      auto m = std::make_unique<MeshModel>();
      mesh = m.get();
      replaceEntity(std::move(m));
    } else if (id == kBone) {
      auto bone = std::make_unique<Pivot>();
      if (OpenMesh* target = own ? own.get() : enclosing) bindBone(body, *target, bone.get());
      mesh = nullptr;
      replaceEntity(std::move(bone));
    } else if (id == kKeys) {
      readKeys(body, keys);
    } else if (id == kAnim) {
      body.i32(); // flags
      frames = body.i32();
      body.f32(); // frames per second
    } else if (id == kNode) {
      if (!entity) entity = std::make_unique<Pivot>();
      if (std::unique_ptr<Object> child = readNode(body, own ? own.get() : enclosing, depth + 1))
        child.release()->setParent(entity.get());
    }
  });
  if (state.failed) return nullptr;

  if (!entity) entity = std::make_unique<Pivot>();
  entity->setName(name);
  entity->setLocalPosition(position);
  entity->setLocalScale(scale);
  entity->setLocalRotation(Quat(w, x, y, z));
  entity->ownAnimation() = keys;

  if (mesh) {
    own->builder.finish(*mesh);
    if (!own->bones.empty()) {
      // Bone index k of a vertex names list position k; 0 is the mesh itself.
      std::vector<Object*> objects{mesh};
      objects.insert(objects.end(), own->bones.begin(), own->bones.end());
      mesh->setAnimator(std::make_unique<Animator>(objects, frames));
      mesh->createBones();
      return entity;
    }
  }
  if (frames != 0) entity->setAnimator(std::make_unique<Animator>(entity.get(), frames));
  return entity;
}

std::unique_ptr<MeshModel> readFile(const std::vector<uint8_t>& bytes) {
  ByteReader file(bytes);
  const uint32_t id = file.u32();
  const int32_t length = file.i32();
  if (!file.ok() || id != kRoot || length < 0) return nullptr;
  ByteReader root = file.take(uint32_t(length));
  const int32_t version = root.i32();
  if (!root.ok() || version > 1) return nullptr;

  std::unique_ptr<Object> candidate; // the last top-level node; earlier ones are freed
  forEachChunk(root, [&](uint32_t sub, ByteReader& body) {
    if (sub == kTextures) readTextures(body);
    else if (sub == kBrushes) readBrushes(body);
    else if (sub == kNode) candidate = readNode(body, nullptr, 0);
  });
  if (state.failed || !candidate) return nullptr;
  Model* model = candidate->asModel();
  if (!model || !model->asMeshModel()) return nullptr;
  candidate.release();
  return std::unique_ptr<MeshModel>(model->asMeshModel());
}

} // namespace

std::unique_ptr<MeshModel> LoaderT3D::load(const std::string& file, const Transform&, int) {
  state.clear();
  std::vector<uint8_t> bytes;
  std::unique_ptr<MeshModel> result;
  if (readFileBytes(file, bytes)) result = readFile(bytes);
  state.clear();
  return result;
}

MeshLoader& loaderT3D() {
  static LoaderT3D loader;
  return loader;
}
