// A small t3d writer and the model the reader tests (and the fuzzing seeds)
// build with it: textures, brushes, a skinned mesh with bones, keys and
// frame counts, and unknown chunks.
#pragma once

#include <string>

#include "tests/content3d/loaders/byte_writer.h"

namespace writer_t3d {

inline Bytes chunk(const char* tag, const Bytes& body) {
  Bytes b;
  b.text(std::string(tag, 4)).i32(int32_t(body.s.size())).add(body);
  return b;
}

template <class... More> inline Bytes chunk(const char* tag, const Bytes& first, const More&... more) {
  Bytes body = first;
  (body.add(more), ...);
  return chunk(tag, body);
}

// Name and pose of a node: at (x, 0, 0), unit scale, no turn.
inline Bytes pose(const std::string& name, float x = 0) { return Bytes().str(name).f32s({x, 0, 0, 1, 1, 1, 1, 0, 0, 0}); }

inline Bytes vertex(float x, float y, float u, float v) {
  // position, normal, colour (alpha skipped), then two sets of three floats
  return Bytes().f32s({x, y, 0, 0, 0, 1, 0.5f, 0.25f, 0.125f, 1, u, v, 7, u + 1, v + 1, 7});
}

inline Bytes model(int32_t version = 1) {
  const Bytes textures = chunk("TEXS", Bytes().str("skin.png").i32(1).i32(3).f32s({0, 0, 1, 2, 0}),
                               Bytes().str("plain.png").i32(0).i32(2).f32s({0.5f, 0, 1, 1, 0}));
  Bytes brushes = chunk("BRUS", Bytes().i32(2),
                        Bytes().str("red").f32s({1, 0, 0, 0.5f, 0.25f}).i32(3).i32(0x10).i32(0).i32(-1),
                        Bytes().str("green").f32s({0, 1, 0, 1, 0}).i32(0).i32(0).i32(5).i32(1));
  const Bytes mesh = chunk(
      "MESH", Bytes().i32(-1),
      chunk("VRTS", Bytes().i32(3).i32(2).i32(3), vertex(0, 0, 0.1f, 0.2f), vertex(1, 0, 0.3f, 0.4f),
            vertex(1, 1, 0.5f, 0.6f), vertex(0, 1, 0.7f, 0.8f)),
      chunk("TRIS", Bytes().i32(0).i32(0).i32(1).i32(2).i32(0).i32(2).i32(9)),
      chunk("TRIS", Bytes().i32(-1).i32(0).i32(2).i32(3)),
      chunk("TRIS", Bytes().i32(1).i32(1).i32(2).i32(3)),
      chunk("TRIS", Bytes().i32(7).i32(3).i32(2).i32(1)));
  const Bytes bone1 = chunk("NODE", pose("bone1", 1),
                            chunk("BONE", Bytes().i32(0).f32(0.5f).i32(1).f32(0.5f).i32(42).f32(1)),
                            chunk("KEYS", Bytes().i32(1 | 4).i32(0).f32s({1, 0, 0, 1, 0, 0, 0})
                                              .i32(10).f32s({2, 0, 0, 0, 0, 1, 0})),
                            chunk("KEYS", Bytes().i32(0).i32(3)));
  const Bytes bone2 = chunk("NODE", pose("bone2", 2),
                            chunk("BONE", Bytes().i32(1).f32(0.5f).i32(2).f32(0.9f).i32(3).f32(0)),
                            chunk("XTRA", Bytes().text("ignored")));
  const Bytes group = chunk("NODE", pose("group"), chunk("ANIM", Bytes().i32(0).i32(0).f32(30)),
                            chunk("NODE", pose("leaf"), chunk("ANIM", Bytes().i32(0).i32(8).f32(30))));
  const Bytes body = chunk("NODE", pose("body"), mesh, chunk("ANIM", Bytes().i32(0).i32(10).f32(30)),
                           bone1, bone2, group, chunk("ZZZZ", Bytes().i32(5)));
  return chunk("TV3D", Bytes().i32(version), textures, chunk("JUNK", Bytes().text("x")), brushes, body);
}

} // namespace writer_t3d
