// The four primitive generators. Segment counts outside the ranges the
// commands allow (2..100 for spheres, 3..100 for cylinders and cones) are
// brought into them, so no count yields triangles over missing vertices or
// more vertices than 16-bit indices reach.
#include "engine3d/mesh/mesh_primitives.h"

#include <algorithm>
#include <cmath>

namespace {

// At this cap the largest sphere has 200 pole vertices at each end and 99 rings of 201, or 20,299
// in all, well within 16-bit indices.
constexpr int kMaxSegments = 100;

SurfaceVertex vertex(const Vector& p, const Vector& n, float u, float v) {
  SurfaceVertex s;
  s.coords = p;
  s.normal = n;
  s.tex[0] = s.tex[1] = {u, v};
  return s;
}

void triangle(MeshSurface& s, int a, int b, int c) { s.addTriangle({{uint16_t(a), uint16_t(b), uint16_t(c)}}); }

// The point on the unit circle of the xz plane at angle phi: yaw turns +z toward -x.
Vector circle(float phi, float y) { return {-std::sin(phi), y, std::cos(phi)}; }

// Cube tables: per vertex a corner code (bit 0 x = +1, bit 1 y = +1, bit 2
// z = +1), per face its normal, per face corner its texture coordinates.
constexpr int kCubeCorners[24] = {2, 3, 1, 0, 3, 7, 5, 1, 7, 6, 4, 5, 6, 2, 0, 4, 6, 7, 3, 2, 0, 1, 5, 4};
// The order of faces must match the groups of four in the corner table: the first group (2, 3, 1,
// 0) has bit 2 clear in each code, hence z = -1 and this first normal.
constexpr Vector kCubeNormals[6] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
// The four corners run around the face, and the two triangles in createCube rely on that by both
// starting at corner 0.
constexpr float kCubeTex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

} // namespace

std::unique_ptr<MeshModel> createCube(const Brush& brush) {
  auto mesh = std::make_unique<MeshModel>();
  MeshSurface& s = *mesh->createSurface(brush);
  for (int f = 0; f < 6; ++f) {
    // Faces share no vertices, so each keeps its own flat normal. Calling updateNormals would
    // round the corners, since it joins vertices by position.
    for (int c = 0; c < 4; ++c) {
      // Code 6, binary 110, gives the corner (-1, 1, 1).
      const int code = kCubeCorners[f * 4 + c];
      const Vector p{code & 1 ? 1.0f : -1.0f, code & 2 ? 1.0f : -1.0f, code & 4 ? 1.0f : -1.0f};
      s.addVertex(vertex(p, kCubeNormals[f], kCubeTex[c][0], kCubeTex[c][1]));
    }
    triangle(s, 4 * f, 4 * f + 1, 4 * f + 2);
    triangle(s, 4 * f, 4 * f + 2, 4 * f + 3);
  }
  return mesh;
}

std::unique_ptr<MeshModel> createSphere(const Brush& brush, int segments) {
  const int s = std::clamp(segments, 2, kMaxSegments);
  const int c = 2 * s;
  auto mesh = std::make_unique<MeshModel>();
  MeshSurface& surf = *mesh->createSurface(brush);
  // The pole is repeated once per column, each copy with u at the middle of its column, so every
  // pole triangle gets a texture coordinate of its own.
  for (int k = 0; k < c; ++k) surf.addVertex(vertex({0, 1, 0}, {0, 1, 0}, (float(k) + 0.5f) / float(c), 0));
  for (int m = 1; m < s; ++m) {
    const float theta = float(m) * kPi / float(s);
    const float sinT = std::sin(theta), cosT = std::cos(theta);
    // Each ring has one vertex more than there are columns: the last repeats the first position
    // with u = 1 instead of 0, so the texture does not run backwards across the seam.
    for (int k = 0; k <= c; ++k) {
      // The remainder makes the seam's two vertices exactly equal in position, where the sine of a
      // full turn would be slightly off.
      const float phi = float(k % c) * kTwoPi / float(c);
      const Vector p{-std::sin(phi) * sinT, cosT, std::cos(phi) * sinT};
      surf.addVertex(vertex(p, p, float(k) / float(c), float(m) / float(s)));
    }
  }
  for (int k = 0; k < c; ++k) surf.addVertex(vertex({0, -1, 0}, {0, -1, 0}, (float(k) + 0.5f) / float(c), 1));

  // Rings count from 1 and follow the c pole vertices. With 2 segments c is 4, so ring(1, 0) = 5 -
  // 1 = 4, the first index after the pole's 0 to 3.
  auto ring = [c](int m, int k) { return (c + 1) * m - 1 + k; };
  for (int k = 0; k < c; ++k) triangle(surf, k, ring(1, k + 1), ring(1, k));
  // Two triangles per column between neighbouring rings. With 2 segments there is one ring and
  // this loop does nothing, leaving the two pole fans to meet at it.
  for (int m = 1; m <= s - 2; ++m)
    for (int k = 0; k < c; ++k) {
      triangle(surf, ring(m, k), ring(m, k + 1), ring(m + 1, k + 1));
      triangle(surf, ring(m, k), ring(m + 1, k + 1), ring(m + 1, k));
    }
  const int bottom = c + (s - 1) * (c + 1);
  for (int k = 0; k < c; ++k) triangle(surf, ring(s - 1, k), ring(s - 1, k + 1), bottom + k);
  return mesh;
}

std::unique_ptr<MeshModel> createCylinder(const Brush& brush, int segments, bool solid) {
  const int s = std::clamp(segments, 3, kMaxSegments);
  auto mesh = std::make_unique<MeshModel>();
  MeshSurface& tube = *mesh->createSurface(brush);
  // Column k puts its top vertex at 2k and its bottom one at 2k + 1. The extra column at the end
  // repeats the first position with u = 1.
  for (int k = 0; k <= s; ++k) {
    const Vector p = circle(float(k % s) * kTwoPi / float(s), 0);
    const float u = float(k) / float(s);
    tube.addVertex(vertex({p.x, 1, p.z}, p, u, 0));
    tube.addVertex(vertex({p.x, -1, p.z}, p, u, 1));
  }
  for (int k = 0; k < s; ++k) {
    triangle(tube, 2 * k, 2 * k + 2, 2 * k + 3);
    triangle(tube, 2 * k, 2 * k + 3, 2 * k + 1);
  }
  if (!solid) return mesh;

  // The caps need vertices of their own because their normals point up and down rather than
  // outwards.
  MeshSurface& caps = *mesh->createSurface(brush);
  for (int k = 0; k < s; ++k) {
    const Vector p = circle(float(k) * kTwoPi / float(s), 0);
    const float u = (p.x + 1) / 2, v = (p.z + 1) / 2;
    caps.addVertex(vertex({p.x, 1, p.z}, {0, 1, 0}, u, v));
    caps.addVertex(vertex({p.x, -1, p.z}, {0, -1, 0}, u, v));
  }
  // Each cap is a fan of s - 2 triangles, the top around vertex 0 and the bottom around vertex 1,
  // turning opposite ways so that both face out. With 3 segments these are (0, 4, 2) and (1, 3,
  // 5).
  for (int k = 2; k < s; ++k) {
    triangle(caps, 0, 2 * k, 2 * k - 2);
    triangle(caps, 1, 2 * k - 1, 2 * k + 1);
  }
  return mesh;
}

std::unique_ptr<MeshModel> createCone(const Brush& brush, int segments, bool solid) {
  const int s = std::clamp(segments, 3, kMaxSegments);
  auto mesh = std::make_unique<MeshModel>();
  MeshSurface& side = *mesh->createSurface(brush);
  for (int k = 0; k < s; ++k) side.addVertex(vertex({0, 1, 0}, {0, 1, 0}, (float(k) + 0.5f) / float(s), 0));
  for (int k = 0; k <= s; ++k) {
    const Vector n = circle(float(k % s) * kTwoPi / float(s), 0);
    side.addVertex(vertex({n.x, -1, n.z}, n, float(k) / float(s), 1));
  }
  // The s apex copies come first, so the rim starts at index s. With 3 segments the first triangle
  // is (0, 4, 3).
  for (int k = 0; k < s; ++k) triangle(side, k, s + k + 1, s + k);
  if (!solid) return mesh;

  MeshSurface& base = *mesh->createSurface(brush);
  for (int k = 0; k < s; ++k) {
    const Vector p = circle(float(k) * kTwoPi / float(s), -1);
    base.addVertex(vertex(p, {0, -1, 0}, (p.x + 1) / 2, (p.z + 1) / 2));
  }
  for (int k = 2; k < s; ++k) triangle(base, 0, k - 1, k);
  return mesh;
}
