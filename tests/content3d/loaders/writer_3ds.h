// A small .3ds writer and the scene the reader tests (and the fuzzing seeds)
// build with it: materials, triangle objects with material groups, texture
// coordinates and mesh matrices, and a keyframer with object and dummy nodes.
#pragma once

#include <string>

#include "tests/content3d/loaders/byte_writer.h"

namespace writer_3ds {

// The length counts the six bytes of id and length too: an empty body gives 6, a lone u16 gives 8.
inline Bytes chunk(uint16_t id, const Bytes& body) {
  Bytes b;
  b.u16(id).u32(uint32_t(6 + body.s.size())).add(body);
  return b;
}

// For a single body the plain overload above is the better match, so the call at the end goes
// there instead of recursing.
template <class... More> inline Bytes chunk(uint16_t id, const Bytes& first, const More&... more) {
  Bytes body = first;
  (body.add(more), ...);
  return chunk(id, body);
}

inline Bytes track(std::initializer_list<Bytes> keys) {
  Bytes b;
  // Three keys are written as 0x50003; a reader taking all 32 bits would look for 327683 keys.
  b.u16(0).u32(0).u32(0).u32(uint32_t(keys.size()) | 0x50000); // the high half of the count is not used
  for (const Bytes& k : keys) b.add(k);
  return b;
}

// Each of the five low bits set in spline puts one float before the values, so 0x09 adds two. A
// reader that fails to skip them gets 99 in its key.
inline Bytes key(uint32_t frame, uint16_t spline, std::initializer_list<float> values) {
  Bytes b;
  b.u32(frame).u16(spline);
  for (uint16_t bit = 1; bit <= 0x10; bit <<= 1)
    if (spline & bit) b.f32(99);
  return b.f32s(values);
}

inline Bytes node(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.add(p);
  return chunk(0xB002, b);
}

// The parent is the number another node carries in its nodeId() chunk; 0xFFFF means none.
inline Bytes nodeHeader(const std::string& name, uint16_t parent) {
  return chunk(0xB010, Bytes().str(name).u16(0).u16(0).u16(parent));
}
inline Bytes nodeId(uint16_t id) { return chunk(0xB030, Bytes().u16(id)); }

inline Bytes editor() {
  // The two colour chunks disagree, blue as floats and orange as bytes, so the result shows which
  // one a reader took.
  const Bytes red = chunk(0xAFFF, chunk(0xA000, Bytes().str("Red")),
                          chunk(0xA020, chunk(0x0010, Bytes().f32s({0, 0, 1})),
                                chunk(0x0011, Bytes().u8(255).u8(128).u8(0))));
  const Bytes wood = chunk(0xAFFF, chunk(0xA000, Bytes().str("Wood")),
                           chunk(0xA020, chunk(0x0010, Bytes().f32s({0.2f, 0.3f, 0.4f}))),
                           chunk(0xA200, chunk(0xA300, Bytes().str("wood.bmp"))));
  Bytes faces;
  // Three faces of three corners and a flag word each; the last names vertex 9, though the box has
  // four vertices.
  faces.u16(3).u16(0).u16(1).u16(2).u16(0).u16(0).u16(2).u16(3).u16(0).u16(0).u16(1).u16(9).u16(0);
  faces.add(chunk(0x4130, Bytes().str("Red").u16(1).u16(0)));
  // Wood lists face 1 and face 7, which does not exist; face 2 is in no group.
  faces.add(chunk(0x4130, Bytes().str("Wood").u16(2).u16(1).u16(7)));
  // Two texture coordinates serve four vertices, so the last two have none. The matrix ends in the
  // origin (0, 0, 5), the plane the vertices lie in.
  const Bytes box = chunk(
      0x4000, Bytes().str("Box"),
      chunk(0x4100, chunk(0x4110, Bytes().u16(4).f32s({0, 0, 5, 1, 0, 5, 1, 1, 5, 0, 1, 5})), chunk(0x4120, faces),
            chunk(0x4140, Bytes().u16(2).f32s({0.25f, 0.75f, 1, 0})),
            chunk(0x4160, Bytes().f32s({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5}))));
  const Bytes arm = chunk(0x4000, Bytes().str("Arm"),
                          chunk(0x4100, chunk(0x4110, Bytes().u16(3).f32s({0, 0, 0, 0, 2, 0, 0, 0, 2})),
                                chunk(0x4120, Bytes().u16(1).u16(0).u16(1).u16(2).u16(0))));
  return chunk(0x3D3D, red, wood, box, arm);
}

inline Bytes keyframer() {
  const float quarter = 1.5707963f;
  Bytes header = chunk(0xB00A, Bytes().u16(5).str("scene").u32(0x10014)); // 20 frames
  // The position key at frame 30 lies beyond the 20 frames, and the last rotation key has an axis
  // of zero length.
  Bytes box = node({nodeId(0), nodeHeader("Box", 0xFFFF), chunk(0xB013, Bytes().f32s({1, 0, 0})),
                    chunk(0xB020, track({key(0, 0, {1, 2, 3}), key(10, 0x09, {4, 5, 6}), key(30, 0, {7, 8, 9})})),
                    chunk(0xB021, track({key(0, 0, {quarter, 0, 0, 1}), key(10, 0, {quarter, 0, 0, 1}),
                                         key(15, 0x10, {1, 0, 0, 0})})),
                    chunk(0xB022, track({key(0, 0, {2, 2, 2})}))});
  Bytes arm = node({nodeId(1), nodeHeader("Arm", 0)});
  // The parents form a chain: Helper under Arm (1), Arm under Box (0).
  Bytes dummy = node({nodeId(2), nodeHeader("$$$DUMMY", 1), chunk(0xB011, Bytes().str("Helper"))});
  // The odd nodes: a second one for Box, one naming no object, and one whose parent 77 is no
  // node's id.
  Bytes again = node({nodeHeader("Box", 0xFFFF)});
  Bytes unknown = node({nodeHeader("Ghost", 0xFFFF)});
  Bytes orphan = node({nodeHeader("$$$DUMMY", 77), chunk(0xB011, Bytes().str("Orphan"))});
  return chunk(0xB000, header, box, arm, dummy, again, unknown, orphan);
}

inline std::string file(bool withKeyframer = true) {
  return withKeyframer ? chunk(0x4D4D, editor(), keyframer()).s : chunk(0x4D4D, editor()).s;
}

} // namespace writer_3ds
