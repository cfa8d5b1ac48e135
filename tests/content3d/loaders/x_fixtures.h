// .x files of the reader tests, which the fuzzing seeds start from too: a text
// file with a template of its own, a cube with two materials, a frame
// hierarchy and an animation set, a quad with vertex colours, a writer of
// binary tokens, and compressed files made from plain ones.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/content3d/loaders/byte_writer.h"

namespace x_fixtures {

inline constexpr char kText[] = R"(xof 0303txt 0032
// a template of the file's own, with an array sized by a member
template Tagged { <11111111-2222-3333-4444-555555555555> DWORD n; array WORD w[n]; STRING label; [...] }
# comments of both kinds
Tagged First { 2; 7, 9; "hello world"; { Second } Tagged Inner { 0;; ""; } }
Tagged Second { 1; 3;; "x"; }
MeshTextureCoords { 2; 0.5; 0.25;, 1; -2;; }
)";

// Binary tokens.
struct XBin {
  Bytes b;
  XBin() { b.text("xof 0302bin 0032"); }
  XBin& token(uint16_t t) {
    b.u16(t);
    return *this;
  }
  XBin& name(const std::string& n) {
    b.u16(1).u32(uint32_t(n.size())).text(n);
    return *this;
  }
  XBin& string(const std::string& n) {
    b.u16(2).u32(uint32_t(n.size())).text(n).u16(20);
    return *this;
  }
  XBin& ints(std::initializer_list<uint32_t> v) {
    b.u16(6).u32(uint32_t(v.size()));
    for (uint32_t x : v) b.u32(x);
    return *this;
  }
  XBin& floats(std::initializer_list<float> v) {
    b.u16(7).u32(uint32_t(v.size()));
    for (float x : v) b.f32(x);
    return *this;
  }
  XBin& open() { return token(10); }
  XBin& close() { return token(11); }
};

inline constexpr char kCube[] = R"(xof 0302txt 0032
Material Red { 1.0;0.0;0.0;0.5;; 10.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
Frame Body {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,2,0,1;; }
  Mesh Cube {
    8;
    -1;-1;-1;, 1;-1;-1;, 1;1;-1;, -1;1;-1;, -1;-1;1;, 1;-1;1;, 1;1;1;, -1;1;1;;
    6;
    4;0,1,2,3;, 4;5,4,7,6;, 4;4,0,3,7;, 4;1,5,6,2;, 4;3,2,6,7;, 4;4,5,1,0;;
    MeshNormals { 1; 0;1;0;; 1; 3;0,0,0;; }
    MeshMaterialList {
      2; 6; 0,0,0,1,1,1;;
      { Red }
      Material { 0;0;1;0;; 5; 0;0;0;; 0;0;0;; TextureFilename { "skin.png"; } }
    }
    MeshTextureCoords { 8; 0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;, 0;1;; }
  }
  Frame Arm {
    FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 3,0,0,1;; }
  }
}
AnimationSet Walk {
  Animation {
    AnimationKey { 2; 1; 99; 3; 9,9,9;;; }
    { Arm }
    AnimationKey { 2; 2; 0; 3; 0,0,0;;, 10; 3; 5,0,0;;; }
    AnimationKey { 1; 1; 5; 3; -2,1,1;;; }
    AnimationKey { 0; 2; 0; 4; 1,0,0,0;;, 4; 4; 0.7071068,0,0.7071068,0;;; }
    AnimationKey { 2; 1; 40; 2; 1,1;;; }
  }
  Animation { { Nowhere } AnimationKey { 2; 1; 50; 3; 1,1,1;;; } }
}
)";

// One quad with vertex colours and no material list.
inline constexpr char kQuad[] = R"(xof 0302txt 0032
Mesh {
  5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 9;9;9;;
  3; 4; 0,1,2,3;, 2; 0,1;, 3; 0,1,99;;
  MeshVertexColors { 2; 1; 0;1;0;1;;, 77; 1;1;1;1;;; }
}
)";

// A frame with a mesh whose material list references a material that
// follows at the top level, with a texture, in binary tokens.
inline XBin binaryScene() {
  XBin bin;
  bin.name("Frame").name("Box").open();
  bin.name("Mesh").open().ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2});
  bin.name("MeshMaterialList").open().ints({1, 1, 0}).open().name("Red").close().close();
  bin.close().close();
  bin.name("Material").name("Red").open().floats({1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  bin.name("TextureFilename").open().string("wood.bmp").close().close();
  return bin;
}

// A compressed .x file made from a plain one: "txt " becomes "tzip" and
// "bin " "bzip", and the body is deflated in blocks that end at the given
// offsets of the body (the last block runs to its end), each block after the
// first with the one before it as dictionary. headers holds the offset of each
// block's two sizes in the image, for tests that damage them. An empty image
// when zlib fails.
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
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    if (start > 0)
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(body.data() + previous), uInt(start - previous));
    std::string data(deflateBound(&z, uLong(end - start)), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + start));
    z.avail_in = uInt(end - start);
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = uInt(data.size());
    const bool finished = deflate(&z, Z_FINISH) == Z_STREAM_END;
    data.resize(z.total_out);
    deflateEnd(&z);
    if (!finished) return {};
    out.headers.push_back(b.s.size());
    b.u16(uint16_t(end - start)).u16(uint16_t(data.size() + 2)).text("CK").text(data);
    previous = start;
    start = end;
  }
  out.image = b.s;
  return out;
}

} // namespace x_fixtures
