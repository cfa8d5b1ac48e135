// The .x reader: walks the data objects of a file (frames, meshes with their
// material lists, texture coordinates and vertex colours, animation sets) and
// builds the entity tree. Every count and index taken from a data block is
// checked against the block and against what it indexes before it is used.
#include "content3d/loaders/x_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "content3d/loaders/file_bytes.h"
#include "content3d/loaders/loader_conversion.h"
#include "content3d/loaders/x_file_reader.h"
#include "engine3d/mesh/mesh_model.h"

namespace {

// Template identifiers of the standard retained-mode set.
XGuid guid(const char* text) {
  XGuid g;
  XGuid::parse(text, g);
  return g;
}
const XGuid kMesh = guid("3D82AB44-62DA-11CF-AB39-0020AF71E433");
const XGuid kFrame = guid("3D82AB46-62DA-11CF-AB39-0020AF71E433");
const XGuid kFrameTransformMatrix = guid("F6F23F41-7686-11CF-8F52-0040333594A3");
const XGuid kMaterial = guid("3D82AB4D-62DA-11CF-AB39-0020AF71E433");
const XGuid kMeshMaterialList = guid("F6F23F42-7686-11CF-8F52-0040333594A3");
const XGuid kMeshTextureCoords = guid("F6F23F40-7686-11CF-8F52-0040333594A3");
const XGuid kMeshVertexColors = guid("1630B821-7842-11CF-8F52-0040333594A3");
const XGuid kTextureFilename = guid("A42790E1-7810-11CF-8F52-0040333594A3");
const XGuid kAnimationSet = guid("3D82AB50-62DA-11CF-AB39-0020AF71E433");
const XGuid kAnimation = guid("3D82AB4F-62DA-11CF-AB39-0020AF71E433");
const XGuid kAnimationKey = guid("10DD46A8-775B-11CF-8F52-0040333594A3");

// Working state of the load in progress.
struct XLoad {
  LoaderConversion conversion;
  // The file's bytes, kept from load to load up to a size (fresh memory for
  // every load costs more than reading the file).
  std::vector<uint8_t> image;
  static constexpr size_t kKeptImage = size_t(8) << 20;
  // The pointers do not own their models, which belong to the tree being built. readFrame fills
  // the map and readAnimationSet looks names up in it, so a set finds only frames that were read
  // before it.
  std::map<std::string, MeshModel*> frameNames; // the last frame read of each name
  int largestKeyTime = 0;
  MeshBuilder builder;
};
// One state serves every load, so two loads must not overlap: the second would replace the
// conversion, names and builder the first is still using.
XLoad state;

Brush readMaterial(const XFileObject& material) {
  Brush brush;
  XDataCursor c(material.data());
  const Vector color = c.vector3();
  const float alpha = c.f32();
  if (!c.ok()) return brush;
  brush.setColor(color);
  if (alpha != 0) brush.setAlpha(alpha); // an alpha of exactly 0 leaves the brush opaque
  for (const XFileChild& child : material.children()) {
    if (!child.data || child.data->type() != kTextureFilename) continue;
    XDataCursor t(child.data->data());
    const std::string file = t.str();
    if (!t.ok()) continue;
    Texture texture;
    texture.load(file, 0);
    brush.setTexture(0, texture, 0);
    brush.setColor({1, 1, 1});
  }
  return brush;
}

struct Face {
  const uint8_t* corners; // count 32-bit vertex indices, in the mesh's data block
  uint32_t count;
  uint32_t material = 0;

  uint32_t corner(uint32_t k) const {
    uint32_t i;
    std::memcpy(&i, corners + size_t(k) * 4, 4);
    return i;
  }
};

// Gives the model its surfaces only in finish(), so a block cut short in its vertices or faces
// leaves the model as it was. Both are read before the children, whose data is applied to them by
// index.
void readMesh(const XFileObject& mesh, MeshModel& model) {
  MeshBuilder& builder = state.builder;
  const LoaderConversion& conv = state.conversion;
  builder.clear();
  XDataCursor c(mesh.data());
  const uint32_t vertexCount = c.u32();
  // A mesh with more vertices than 16-bit indices reach is not read.
  if (!c.ok() || vertexCount > uint32_t(MeshBuilder::kMaxVertices) || !c.has(uint64_t(vertexCount) * 12)) return;
  const uint8_t* positions = c.take(uint64_t(vertexCount) * 12);
  SurfaceVertex v;
  v.color = {1, 1, 1};
  for (uint32_t i = 0; i < vertexCount; ++i) {
    float p[3];
    std::memcpy(p, positions + size_t(i) * 12, 12);
    v.coords = conv.point({p[0], p[1], p[2]});
    builder.addVertex(v);
  }

  std::vector<Face> faces;
  const uint32_t faceCount = c.u32();
  // Each face takes at least the 4 bytes of its corner count, so the block's size limits how many
  // can exist. A count of 4,000,000,000 in a 400-byte block reserves room for 100 faces.
  if (c.ok()) faces.reserve(std::min<uint64_t>(faceCount, mesh.data().bytes.size() / 4));
  for (uint32_t f = 0; f < faceCount && c.ok(); ++f) {
    const uint32_t n = c.u32();
    if (!c.has(uint64_t(n) * 4)) {
      builder.clear();
      return;
    }
    // Faces with fewer than three corners are kept here, so that positions in this list go on
    // matching the indices of the material list.
    faces.push_back({c.take(uint64_t(n) * 4), n});
  }
  if (!c.ok()) {
    builder.clear();
    return;
  }

  std::vector<Brush> materials;
  for (const XFileChild& child : mesh.children()) {
    const XFileObject* o = child.data.get();
    if (!o) continue;
    XDataCursor d(o->data());
    if (o->type() == kMeshMaterialList) {
      d.u32(); // the material count is not needed: the children are the materials
      const uint32_t indexCount = d.u32();
      for (uint32_t i = 0; i < indexCount && d.has(4); ++i) {
        const uint32_t material = d.u32();
        if (i < faces.size()) faces[i].material = material;
      }
      for (const XFileChild& m : o->children())
        if (const XFileObject* target = m.object(); target && target->type() == kMaterial)
          materials.push_back(readMaterial(*target));
    } else if (o->type() == kMeshTextureCoords) {
      const uint32_t count = d.u32();
      for (uint32_t i = 0; i < count && d.has(8); ++i) {
        const float u = d.f32(), v = d.f32();
        if (i >= vertexCount) continue;
        SurfaceVertex& vertex = builder.vertex(int(i));
        vertex.tex[0] = vertex.tex[1] = {u, v};
      }
    } else if (o->type() == kMeshVertexColors) {
      const uint32_t count = d.u32();
      // A record is 20 bytes, a vertex index and four floats, so the alpha has to be read past or
      // the next index would be taken from it.
      for (uint32_t i = 0; i < count && d.has(20); ++i) {
        const uint32_t index = d.u32();
        const Vector color = d.vector3();
        d.f32(); // alpha is not kept
        if (index < vertexCount) builder.vertex(int(index)).color = color;
      }
    }
  }
  if (materials.empty()) materials.emplace_back();

  // Faces become fans around their first corner. A face naming a vertex the
  // mesh does not have is dropped, and a material number past the materials
  // read falls back to the first.
  for (const Face& face : faces) {
    if (face.count < 3) continue;
    bool inside = true;
    for (uint32_t k = 0; k < face.count && inside; ++k) inside = face.corner(k) < vertexCount;
    if (!inside) continue;
    const Brush& brush = materials[face.material < materials.size() ? face.material : 0];
    const uint32_t first = face.corner(0);
    // Makes count - 2 triangles. A face 5, 6, 7, 8 gives (5, 6, 7) and (5, 7, 8); with flipWinding
    // it gives (5, 7, 6) and (5, 8, 7).
    for (uint32_t k = 1; k + 1 < face.count; ++k) {
      if (conv.flipWinding) builder.addTriangle(first, face.corner(k + 1), face.corner(k), brush);
      else builder.addTriangle(first, face.corner(k), face.corner(k + 1), brush);
    }
  }
  builder.finish(model);
}

std::unique_ptr<MeshModel> readFrame(const XFileObject& frame) {
  auto model = std::make_unique<MeshModel>();
  model->setName(frame.name());
  state.frameNames[frame.name()] = model.get();
  for (const XFileChild& child : frame.children()) {
    const XFileObject* o = child.data.get();
    if (!o) continue;
    if (o->type() == kFrameTransformMatrix) {
      XDataCursor c(o->data());
      float m[16];
      for (float& f : m) f = c.f32();
      if (!c.ok()) continue;
      Transform t;
      // The first three rows hold the axes and the fourth, m[12] to m[14], the position. The last
      // column, m[3], m[7], m[11] and m[15], is dropped.
      t.matrix = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
      t.position = {m[12], m[13], m[14]};
      model->setLocalTransform(state.conversion.transform(t));
    } else if (o->type() == kMesh) {
      if (!state.conversion.animationOnly) readMesh(*o, *model);
    } else if (o->type() == kFrame) {
      readFrame(*o).release()->setParent(model.get());
    }
  }
  return model;
}

// Adds to the target's present animation, so rotation (type 0), scale (1) and position (2) keys
// from separate blocks come together. Keys of another type or with an unexpected value count are
// read past, yet their times still count towards largestKeyTime.
void readAnimationKey(const XFileObject& key, MeshModel& target) {
  const LoaderConversion& conv = state.conversion;
  Animation keys = target.getAnimation();
  XDataCursor c(key.data());
  const uint32_t type = c.u32();
  const uint32_t count = c.u32();
  for (uint32_t k = 0; k < count && c.has(8); ++k) {
    const auto time = int32_t(c.u32());
    const uint32_t valueCount = c.u32();
    if (!c.has(uint64_t(valueCount) * 4)) break;
    float v[4] = {};
    for (uint32_t i = 0; i < valueCount; ++i) {
      const float f = c.f32();
      if (i < 4) v[i] = f;
    }
    state.largestKeyTime = std::max(state.largestKeyTime, time);
    if (type == 0 && valueCount == 4) {
      Quat q(v[0], v[1], v[2], v[3]);
      if (conv.convert) {
        Vector axis;
        // With w this close to 1 or -1 there is hardly a turn, and the vector part is too small to
        // give a good axis. The axis then stays zero and the key becomes no turn.
        if (std::fabs(q.w) < 1 - 1e-6f) {
          q = q.divided(q.length());
          axis = conv.direction(q.vec());
        }
        if (axis.length() == 0) {
          q = Quat(); // no turn, or an axis the conversion cannot place
        } else {
          // In a unit quaternion w is the cosine of half the angle. A w of 0.7071 gives a half of
          // 45 degrees, a turn of 90; flipWinding makes it -45, which leaves w and reverses the
          // vector part. The clamp keeps a w rounded just past 1 from making acos return NaN.
          float half = std::acos(std::clamp(q.w, -1.0f, 1.0f));
          if (conv.flipWinding) half = -half;
          // The conversion may change the axis's length, so it is brought back to 1 before
          // sin(half) sets the size of the vector part.
          const Vector a = axis.normalized().scaled(std::sin(half));
          q = Quat(std::cos(half), a.x, a.y, a.z);
        }
      }
      keys.setRotationKey(time, q);
    } else if (type == 1 && valueCount == 3) {
      // A conversion that turns an axis round would make its factor negative; fabs keeps only the
      // size, so (1, 2, -3) becomes (1, 2, 3).
      const Vector s = conv.direction({v[0], v[1], v[2]});
      keys.setScaleKey(time, {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    } else if (type == 2 && valueCount == 3) {
      keys.setPositionKey(time, conv.point({v[0], v[1], v[2]}));
    }
  }
  target.ownAnimation() = keys;
}

void readAnimationSet(const XFileObject& set) {
  for (const XFileChild& child : set.children()) {
    if (!child.data || child.data->type() != kAnimation) continue;
    // Starts empty for each animation. The reference to the frame has to come before the keys:
    // keys met while target is null are skipped.
    MeshModel* target = nullptr;
    for (const XFileChild& c : child.data->children()) {
      if (c.isReference()) {
        if (c.target && c.target->type() == kFrame) {
          // Looked up by name, not by object: if two frames share a name, the keys go to the one
          // read last.
          auto it = state.frameNames.find(c.target->name());
          if (it != state.frameNames.end()) target = it->second;
        }
      } else if (c.data->type() == kAnimationKey && target) {
        readAnimationKey(*c.data, *target);
      }
    }
  }
}

} // namespace

// Returns null if reading or parsing fails; a file that parses but holds no known objects gives a
// bare root. The conversion is set up first because the readers above take it from the shared
// state.
std::unique_ptr<MeshModel> LoaderX::load(const std::string& file, const Transform& conversion, int mode) {
  state.conversion.setUp(conversion, mode);
  XFileReader reader;
  const bool read = reader.registerStandardTemplates() && readFileBytes(file, state.image) &&
                    reader.parse(std::string_view(reinterpret_cast<const char*>(state.image.data()), state.image.size()));
  if (state.image.capacity() > XLoad::kKeptImage) std::vector<uint8_t>().swap(state.image);
  if (!read) return nullptr;

  state.largestKeyTime = 0;
  auto root = std::make_unique<MeshModel>();
  for (const auto& object : reader.objects()) {
    if (object->type() == kMesh) {
      if (!state.conversion.animationOnly) readMesh(*object, *root);
    } else if (object->type() == kFrame) {
      readFrame(*object).release()->setParent(root.get());
    } else if (object->type() == kAnimationSet) {
      if (!state.conversion.noAnimation) readAnimationSet(*object);
    }
  }
  // Comes after all objects, once largestKeyTime is final. A file without keys still gets an
  // Animator, with time 0.
  if (!state.conversion.noAnimation) root->setAnimator(std::make_unique<Animator>(root.get(), state.largestKeyTime));
  // The map's pointers lead into the tree the caller is about to own and may delete at any time,
  // so none are kept.
  state.frameNames.clear();
  state.builder.clear();
  return root;
}

MeshLoader& loaderX() {
  static LoaderX loader;
  return loader;
}
