// The .3ds reader. The file is a tree of chunks (16-bit id, 32-bit length
// counting the 6-byte header); each chunk is read within its own bounds, so a
// length that overruns its parent, fields that overrun their chunk or a string
// without its NUL refuse the file. Indices into vertices, faces and texture
// coordinates that fall outside what the object holds drop the item.
#include "content3d/loaders/loader_3ds.h"

#include <cmath>
#include <map>
#include <optional>

#include "content3d/loaders/byte_reader.h"
#include "content3d/loaders/file_bytes.h"
#include "content3d/loaders/loader_conversion.h"
#include "engine3d/mesh/mesh_model.h"
#include "media/gfx/graphics_module.h"
#include "media/gfx/image_decode_ahead.h"

namespace {

// Builds a tree of mesh models from the bytes of a chunked file. The load first queues textures
// for decoding, then the editor chunk yields materials and objects under one root, and the
// keyframer chunk re-parents those objects and gives them keys. All steps share one global state,
// so one load must finish before another starts. Lookups see only what was read earlier: materials
// must come before the faces naming them, objects before their nodes, and parents before children.
enum ChunkId : uint16_t {
  kMain = 0x4D4D,
  kEditor = 0x3D3D,
  kNamedObject = 0x4000,
  kTriangleMesh = 0x4100,
  kVertices = 0x4110,
  kFaces = 0x4120,
  kFaceMaterial = 0x4130,
  kTexCoords = 0x4140,
  kMeshMatrix = 0x4160,
  kMaterial = 0xAFFF,
  kMaterialName = 0xA000,
  kDiffuse = 0xA020,
  kColorFloat = 0x0010,
  kColorBytes = 0x0011,
  kTextureMap = 0xA200,
  kMapFile = 0xA300,
  kKeyframer = 0xB000,
  kKeyframerHeader = 0xB00A,
  kObjectNode = 0xB002,
  kNodeHeader = 0xB010,
  kInstanceName = 0xB011,
  kPivot = 0xB013,
  kPositionTrack = 0xB020,
  kRotationTrack = 0xB021,
  kScaleTrack = 0xB022,
  kNodeId = 0xB030,
};

constexpr uint16_t kNoNode = 0xFFFF;

// A triangle waits here until its whole mesh chunk is read, because its brush arrives in a later
// group and its indices can be checked only against the final vertex count.
struct Face {
  uint32_t a, b, c;
  Brush brush;
};

// Working state of the load in progress.
struct Load3DS {
  LoaderConversion conversion;
  std::map<std::string, Brush> materials;
  // Objects not yet claimed by a keyframer node. The pointers do not own the models, and a
  // repeated name replaces the earlier entry while the earlier model stays under the root.
  std::map<std::string, MeshModel*> objects;
  std::map<int, MeshModel*> nodes;
  // Stays 0 until the keyframer header is read. Since readTrack drops keys past it, a node read
  // before the header keeps only keys at frame 0.
  uint16_t frameCount = 0;
  std::vector<Face> faces;
  MeshBuilder builder;
  MeshModel* root = nullptr;
  bool failed = false; // a structural fault: the file is refused
};
Load3DS state;

// Chunk headers: a 16-bit id and a 32-bit length counting the header; an id of
// 0 ends the enclosing chunk's list.
bool readHeader(ByteReader& r, uint16_t& id, uint64_t& bodyLength) {
  id = r.u16();
  const uint32_t length = r.u32();
  if (r.ok() && id == 0) return false;
  // A length below 6 could not even cover its own header; exactly 6 means an empty body.
  if (length < 6) r.fail();
  else bodyLength = length - 6;
  return true;
}

// Every nested walk shares state.failed, so a fault at any depth also stops the walks around it,
// although the outer readers themselves are still ok.
template <class Handler> void forEachChunk(ByteReader& r, Handler&& handle) {
  walkChunks<uint16_t>(r, state.failed, readHeader, handle);
}

void readMaterial(ByteReader& r) {
  Brush brush;
  std::string name, textureFile;
  bool named = false, textured = false;
  forEachChunk(r, [&](uint16_t id, ByteReader& body) {
    if (id == kMaterialName) {
      name = body.cstring();
      named = true;
    } else if (id == kDiffuse) {
      Vector color;
      forEachChunk(body, [&](uint16_t cid, ByteReader& c) {
        if (cid == kColorFloat) {
          color = c.vector3();
        } else if (cid == kColorBytes) {
          const float red = c.u8(), green = c.u8(), blue = c.u8();
          // Scales bytes to the 0 to 1 range by 1/255, so 255 becomes about 1 and 51 about 0.2.
          color = Vector(red, green, blue).scaled(0.003921569f);
        }
      });
      brush.setColor(color);
    } else if (id == kTextureMap) {
      forEachChunk(body, [&](uint16_t mid, ByteReader& m) {
        if (mid == kMapFile) {
          textureFile = m.cstring();
          textured = true;
        }
      });
    }
  });
  // Done after the walk so that chunk order does not matter: a texture always replaces the diffuse
  // colour with white.
  if (textured) {
    Texture texture;
    texture.load(textureFile, 0);
    brush.setTexture(0, texture, 0);
    brush.setColor({1, 1, 1});
  }
  // A material without a name chunk is dropped, as no face group could ask for it; a repeated name
  // replaces the earlier brush.
  if (named) state.materials[name] = brush;
}

void readTriangleMesh(const std::string& name, ByteReader& r) {
  const LoaderConversion& conv = state.conversion;
  MeshBuilder& builder = state.builder;
  auto owned = std::make_unique<MeshModel>();
  MeshModel* model = owned.get();
  model->setName(name);
  // The model joins the tree before its geometry is read, so a refused file discards it along with
  // the root.
  owned.release()->setParent(state.root);
  state.objects[name] = model;
  Transform meshTransform;
  state.faces.clear();
  builder.clear();

  forEachChunk(r, [&](uint16_t id, ByteReader& body) {
    if (id == kVertices && !conv.animationOnly) {
      const uint16_t count = body.u16();
      // Three floats take 12 bytes, so a count of 100 needs 1200. Failing the body makes the
      // enclosing walk refuse the whole file.
      if (!body.has(uint64_t(count) * 12)) return body.fail();
      for (int i = 0; i < count; ++i) {
        SurfaceVertex v;
        v.coords = conv.point(body.vector3());
        // Vertices past the limit are still read to keep the position right, but not stored; faces
        // that use them are dropped below.
        if (builder.vertexCount() < MeshBuilder::kMaxVertices) builder.addVertex(v);
      }
    } else if (id == kFaces && !conv.animationOnly) {
      const uint16_t count = body.u16();
      if (!body.has(uint64_t(count) * 8)) return body.fail();
      const Brush plain;
      for (int i = 0; i < count; ++i) {
        const uint32_t a = body.u16(), b = body.u16(), c = body.u16();
        body.u16(); // edge flags
        // Swapping the last two corners reverses the winding: 0, 1, 2 becomes 0, 2, 1.
        if (conv.flipWinding) state.faces.push_back({a, c, b, plain});
        else state.faces.push_back({a, b, c, plain});
      }
      // The bytes left after the face records are themselves chunks, among them the groups that
      // assign a material to faces by index. Where groups overlap, the later one wins.
      forEachChunk(body, [&](uint16_t gid, ByteReader& g) {
        if (gid != kFaceMaterial) return;
        const std::string material = g.cstring();
        const uint16_t n = g.u16();
        if (!g.has(uint64_t(n) * 2)) return g.fail();
        // A name that no material has gets a default brush, kept for the next group.
        const Brush& brush = state.materials[material];
        for (int i = 0; i < n; ++i) {
          const uint16_t face = g.u16();
          if (face < state.faces.size()) state.faces[face].brush = brush;
        }
      });
    } else if (id == kTexCoords && !conv.animationOnly) {
      const uint16_t count = body.u16();
      if (!body.has(uint64_t(count) * 8)) return body.fail();
      for (int i = 0; i < count; ++i) {
        const float u = body.f32(), v = body.f32();
        // Skipped only after both floats are read, so the next pair stays aligned. Coordinates
        // that come before the vertex chunk find no vertices and are all skipped.
        if (i >= builder.vertexCount()) continue;
        SurfaceVertex& vertex = builder.vertex(i);
        // The vertical coordinate is flipped, 0.25 becoming 0.75, and both coordinate sets get the
        // same pair.
        vertex.tex[0] = vertex.tex[1] = {u, 1 - v};
      }
    } else if (id == kMeshMatrix) {
      Transform t;
      t.matrix.i = body.vector3();
      t.matrix.j = body.vector3();
      t.matrix.k = body.vector3();
      t.position = body.vector3();
      if (body.ok()) meshTransform = conv.transform(t);
    }
  });
  if (state.failed) return;

  model->setWorldTransform(meshTransform);
  // An animation-only load keeps the model with its name and transform, which the keyframer needs,
  // but without geometry.
  if (conv.animationOnly) {
    builder.clear();
    return;
  }
  // The vertices are stored in world space; the mesh keeps them in its own.
  const Transform toModel = meshTransform.inverse();
  for (int i = 0; i < builder.vertexCount(); ++i) builder.vertex(i).coords = toModel.apply(builder.vertex(i).coords);
  const auto count = uint32_t(builder.vertexCount());
  for (const Face& f : state.faces)
    if (f.a < count && f.b < count && f.c < count) builder.addTriangle(f.a, f.b, f.c, f.brush);
  builder.finish(*model);
  state.faces.clear();
}

void readEditor(ByteReader& r) {
  forEachChunk(r, [](uint16_t id, ByteReader& body) {
    if (id == kNamedObject) {
      const std::string name = body.cstring();
      forEachChunk(body, [&](uint16_t sub, ByteReader& mesh) {
        if (sub == kTriangleMesh) readTriangleMesh(name, mesh);
      });
    } else if (id == kMaterial && !state.conversion.animationOnly) {
      readMaterial(body);
    }
  });
}

enum class Track { Position, Rotation, Scale };

void readTrack(ByteReader& r, Track track, Animation& keys) {
  const LoaderConversion& conv = state.conversion;
  r.u16(); // flags
  r.skip(8);
  // Only the low 16 bits count as the number of keys.
  const uint32_t count = r.u32() & 0xFFFF;
  Quat accumulated;
  for (uint32_t n = 0; n < count && r.ok(); ++n) {
    const uint32_t frame = r.u32();
    const uint16_t spline = r.u16();
    // Each of the low five bits that is set adds one float to the key. A value of 0x05 means two
    // floats, which must be consumed to reach the key's value.
    for (uint16_t bit = 1; bit <= 0x10; bit <<= 1)
      if (spline & bit) r.f32(); // tension, continuity, bias, ease to, ease from
    // A key past the last frame is not stored, but its value is still read, and a rotation still
    // counts towards the following keys.
    const bool inRange = frame <= state.frameCount;
    if (track == Track::Position) {
      const Vector p = conv.point(r.vector3());
      if (r.ok() && inRange) keys.setPositionKey(int(frame), p);
    } else if (track == Track::Scale) {
      const Vector s = conv.direction(r.vector3());
      if (r.ok() && inRange) keys.setScaleKey(int(frame), s);
    } else {
      float angle = r.f32();
      Vector axis = r.vector3();
      if (!r.ok()) break;
      // An axis of almost no length has no direction to normalise, so such a key repeats the
      // rotation reached so far.
      if (axis.length() > 1e-6f) {
        if (conv.flipWinding) angle = -angle;
        axis = conv.direction(axis).normalized().scaled(std::sin(angle / 2));
        const Quat key(std::cos(angle / 2), axis.x, axis.y, axis.z);
        // Each rotation is relative to the previous key, while the animation stores totals: two 90
        // degree turns about one axis give keys at 90 and 180. Dividing by the length keeps
        // rounding errors from building up.
        accumulated = key.mul(accumulated);
        accumulated = accumulated.divided(accumulated.length());
      }
      if (inRange) keys.setRotationKey(int(frame), accumulated);
    }
  }
}

// Gathers all the node's chunks first and only then attaches the model, so their order inside the
// node does not matter.
void readObjectNode(ByteReader& r) {
  std::string name, instance;
  Vector pivot;
  Animation keys;
  uint16_t parentId = kNoNode, nodeId = kNoNode;
  forEachChunk(r, [&](uint16_t id, ByteReader& body) {
    switch (id) {
    case kNodeHeader:
      name = body.cstring();
      body.u16();
      body.u16();
      parentId = body.u16();
      break;
    case kInstanceName:
      instance = body.cstring();
      break;
    case kPivot:
      pivot = state.conversion.point(body.vector3());
      break;
    case kPositionTrack:
    case kRotationTrack:
    case kScaleTrack:
      if (!state.conversion.noAnimation)
        readTrack(body, id == kPositionTrack ? Track::Position : id == kRotationTrack ? Track::Rotation : Track::Scale,
                  keys);
      break;
    case kNodeId:
      nodeId = body.u16();
      break;
    default:
      break;
    }
  });
  if (state.failed) return;

  MeshModel* parent = state.root;
  if (parentId != kNoNode) {
    auto it = state.nodes.find(parentId);
    // Because the dropped node's id is never recorded, nodes that name it as their parent are
    // dropped too. The same holds for a node whose object is not found below.
    if (it == state.nodes.end()) return; // an unknown parent drops the node
    parent = it->second;
  }
  MeshModel* model;
  if (name == "$$$DUMMY") {
    auto dummy = std::make_unique<MeshModel>();
    model = dummy.get();
    model->setName(instance);
    dummy.release()->setParent(parent);
  } else {
    auto it = state.objects.find(name);
    if (it == state.objects.end()) return;
    model = it->second;
    state.objects.erase(it); // one node animates an object
    if (pivot.nearlyDiffers(Vector())) {
      Transform shift;
      // The shift is the pivot negated: a pivot of 0, 0, 5 gives a shift of 0, 0, -5.
      shift.position = pivot.negated();
      model->transform(shift);
    }
    // Taken before the parent changes and restored afterwards, so the object keeps its place in
    // the world under its new parent.
    const Transform world = model->getWorldTransform();
    model->setParent(parent);
    model->setWorldTransform(world);
  }
  model->ownAnimation() = keys;
  if (nodeId != kNoNode) state.nodes[nodeId] = model;
}

void readKeyframer(ByteReader& r) {
  forEachChunk(r, [](uint16_t id, ByteReader& body) {
    if (id == kKeyframerHeader) {
      body.u16(); // revision
      body.cstring();
      state.frameCount = uint16_t(body.u32());
    } else if (id == kObjectNode) {
      readObjectNode(body);
    }
  });
  // Made after the walk, when the nodes are in their final hierarchy and the frame count is known.
  if (!state.conversion.noAnimation && !state.failed)
    state.root->setAnimator(std::make_unique<Animator>(state.root, state.frameCount));
}

// Queues the texture files the materials name for decoding ahead, in file
// order; a structural fault stops the walk (the load then refuses the file).
void decodeTexturesAhead(const std::vector<uint8_t>& bytes, ImageDecodeAhead& ahead) {
  // A separate flag from state.failed, so a fault met here only ends the queueing and leaves the
  // verdict to readFile.
  bool failed = false;
  auto inside = [&](ByteReader& r, uint16_t wanted, auto&& handle) {
    walkChunks<uint16_t>(r, failed, readHeader, [&](uint16_t id, ByteReader& body) {
      if (id == wanted) handle(body);
    });
  };
  ByteReader file(bytes);
  inside(file, kMain, [&](ByteReader& main) {
    inside(main, kEditor, [&](ByteReader& editor) {
      inside(editor, kMaterial, [&](ByteReader& material) {
        inside(material, kTextureMap, [&](ByteReader& map) {
          inside(map, kMapFile, [&](ByteReader& name) {
            const std::string textureFile = name.cstring();
            if (name.ok()) Texture::decodeAhead(ahead, textureFile, 0);
          });
        });
      });
    });
  });
}

// Reads the main chunk's header directly and ignores bytes after that chunk. On a fault the partly
// built tree is destroyed with root.
std::unique_ptr<MeshModel> readFile(const std::vector<uint8_t>& bytes) {
  ByteReader file(bytes);
  const uint16_t id = file.u16();
  const uint32_t length = file.u32();
  if (!file.ok() || id != kMain || length < 6) return nullptr;
  ByteReader main = file.take(length - 6);
  if (!main.ok()) return nullptr;

  auto root = std::make_unique<MeshModel>();
  state.root = root.get();
  forEachChunk(main, [](uint16_t sub, ByteReader& body) {
    if (sub == kEditor) readEditor(body);
    else if (sub == kKeyframer) readKeyframer(body);
  });
  if (state.failed) return nullptr;
  return root;
}

} // namespace

std::unique_ptr<MeshModel> Loader3DS::load(const std::string& file, const Transform& conversion, int mode) {
  state.conversion.setUp(conversion, mode);
  std::vector<uint8_t> bytes;
  if (!readFileBytes(file, bytes)) return nullptr;
  // Cleared here because a fault in an earlier load would otherwise stop every walk of this one at
  // once.
  state.frameCount = 0;
  state.failed = false;
  // The textures decode on workers while the file is read; all are joined
  // before the load returns.
  std::optional<ImageDecodeAhead> ahead;
  if (activeGraphicsDevice && !state.conversion.animationOnly) {
    ahead.emplace(*activeGraphicsDevice);
    decodeTexturesAhead(bytes, *ahead);
  }
  std::unique_ptr<MeshModel> root = readFile(bytes);
  ahead.reset();
  // The maps point into the tree, which now belongs to the caller or, after a refused file, is
  // already destroyed, so no entry may survive into the next load.
  state.materials.clear();
  state.objects.clear();
  state.nodes.clear();
  state.faces.clear();
  state.builder.clear();
  state.root = nullptr;
  return root;
}

MeshLoader& loader3DS() {
  static Loader3DS loader;
  return loader;
}
