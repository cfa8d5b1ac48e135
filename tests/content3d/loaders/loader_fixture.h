// Shared pieces of the model reader tests: a scratch directory for the files
// the tests write, a little-endian byte writer for the binary formats, and
// queries over the entity trees the readers return.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "content3d/loaders/mesh_loader.h"
#include "engine3d/mesh/mesh_model.h"

class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torva-load-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

private:
  std::string path_;
};

// Little-endian fields appended to a byte string.
struct Bytes {
  std::string s;
  Bytes& u8(uint8_t v) { return raw(&v, 1); }
  Bytes& u16(uint16_t v) { return raw(&v, 2); }
  Bytes& u32(uint32_t v) { return raw(&v, 4); }
  Bytes& i32(int32_t v) { return raw(&v, 4); }
  Bytes& f32(float v) { return raw(&v, 4); }
  Bytes& f32s(std::initializer_list<float> vs) {
    for (float v : vs) f32(v);
    return *this;
  }
  Bytes& str(const std::string& v) {
    s += v;
    s += '\0';
    return *this;
  }
  Bytes& text(const std::string& v) {
    s += v;
    return *this;
  }
  Bytes& add(const Bytes& b) {
    s += b.s;
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    s.append(static_cast<const char*>(p), n);
    return *this;
  }
};

// A compressed .x file made from a plain one: "txt " becomes "tzip" and
// "bin " "bzip", and the body is deflated in blocks that end at the given
// offsets of the body (the last block runs to its end), each block after the
// first with the one before it as dictionary. headers holds the offset of each
// block's two sizes in the image, for tests that damage them.
struct CompressedX {
  std::string image;
  std::vector<size_t> headers;
};

inline CompressedX compressX(const std::string& plain, std::vector<size_t> ends = {}) {
  const std::string body = plain.substr(16);
  ends.push_back(body.size());
  CompressedX out;
  Bytes b;
  b.text(plain.substr(0, 8)).text(plain.compare(8, 4, "bin ") == 0 ? "bzip" : "tzip").text(plain.substr(12, 4));
  b.u32(uint32_t(plain.size()));
  size_t start = 0, previous = 0;
  for (size_t end : ends) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (start > 0)
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(body.data() + previous), uInt(start - previous));
    std::string data(deflateBound(&z, uLong(end - start)), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + start));
    z.avail_in = uInt(end - start);
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = uInt(data.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    data.resize(z.total_out);
    deflateEnd(&z);
    out.headers.push_back(b.s.size());
    b.u16(uint16_t(end - start)).u16(uint16_t(data.size() + 2)).text("CK").text(data);
    previous = start;
    start = end;
  }
  out.image = b.s;
  return out;
}

inline int countTriangles(const MeshModel& m) {
  int n = 0;
  for (const auto& s : m.getSurfaces()) n += s->countTriangles();
  return n;
}

inline int countVertices(const MeshModel& m) {
  int n = 0;
  for (const auto& s : m.getSurfaces()) n += s->countVertices();
  return n;
}

// The first entity of the name in the tree, depth first.
inline Entity* findEntity(Entity* e, const std::string& name) {
  if (e->getName() == name) return e;
  for (Entity* c : e->getChildren())
    if (Entity* f = findEntity(c, name)) return f;
  return nullptr;
}

inline MeshModel* findMesh(Entity* e, const std::string& name) {
  Entity* f = findEntity(e, name);
  Model* m = f ? f->asModel() : nullptr;
  return m ? m->asMeshModel() : nullptr;
}

// The surface whose brush has this colour, or none.
inline MeshSurface* surfaceWithColor(const MeshModel& m, const Vector& color) {
  for (const auto& s : m.getSurfaces())
    if (s->getBrush().getColor().sub(color).length() < 1e-4f) return s.get();
  return nullptr;
}

// The corner positions of a surface's triangle.
inline std::vector<Vector> corners(MeshSurface& s, int triangle) {
  const SurfaceTriangle& t = s.getTriangles()[size_t(triangle)];
  std::vector<Vector> out;
  for (uint16_t i : t.v) out.push_back(s.getVertices()[i].coords);
  return out;
}

inline Transform mirrorX() {
  Transform t;
  t.matrix.i = {-1, 0, 0};
  return t;
}
