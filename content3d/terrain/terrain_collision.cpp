// The collision walks over the terrain bintree: the sphere walk prunes with
// boxes around the sweep, the ray walk by clipping the segment against each
// box; both test exact triangles with the engine's triangle test in world
// space, corners in the drawn winding (apex, c, b).
#include "content3d/terrain/terrain_collision.h"

#include "content3d/terrain/terrain_working_state.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"

namespace {

Box cornerBox(const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c) {
  Box box;
  box.update(a.position());
  box.update(b.position());
  box.update(c.position());
  return box;
}

bool coincide(const TerrainVertex& p, const TerrainVertex& q) { return p.position().nearlyEquals(q.position()); }

bool triangleHit(const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c, const LineSegment& sweep,
                 float radius, Collision& col, const Transform& w) {
  return Collision::triangleCollide(col, sweep, radius, w.apply(a.position()), w.apply(c.position()),
                                    w.apply(b.position()));
}

// One query: the sphere walk tests boxes against the query box, the ray walk
// clips the terrain-space segment.
struct Walk {
  const TerrainData& terrain;
  const LineSegment& sweep;
  float radius;
  Collision& col;
  const Transform& w;
  Box query;           // sphere walk
  LineSegment segment; // ray walk, terrain space

  // A splittable triangle with an error: its height-range box, and the two
  // children through the midpoint vertex.
  bool coarse(int k, const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c, Box& range,
              TerrainVertex& m) const {
    if (!(k < terrain.treeEntries() && terrain.errorByte(k) != 0)) return false;
    range = cornerBox(a, b, c);
    range.min.y = 0;
    range.max.y = float(terrain.maxHeightByte(k)) / 255.0f;
    m = terrain.vertexAt((b.gridX + c.gridX) / 2, (b.gridZ + c.gridZ) / 2);
    return true;
  }

  bool sphere(int k, const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c) {
    Box range;
    TerrainVertex m;
    if (coarse(k, a, b, c, range, m)) {
      if (!range.overlaps(query)) return false;
      const bool first = sphere(2 * k + 1, m, a, b);
      const bool second = sphere(2 * k, m, c, a);
      return first || second;
    }
    return sphereHitsExactTriangle(a, b, c, query, sweep, radius, col, w);
  }

  bool ray(int k, const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c) {
    Box range;
    TerrainVertex m;
    if (coarse(k, a, b, c, range, m)) {
      if (!segmentHitsBox(segment, range)) return false;
      const bool first = ray(2 * k + 1, m, a, b);
      const bool second = ray(2 * k, m, c, a);
      return first || second;
    }
    if (!segmentHitsBox(segment, cornerBox(a, b, c))) return false;
    return triangleHit(a, b, c, sweep, 0, col, w);
  }
};

} // namespace

bool sphereHitsExactTriangle(const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c,
                             const Box& query, const LineSegment& sweep, float radius, Collision& col,
                             const Transform& w) {
  if ((coincide(a, b) || coincide(b, c) || coincide(c, a)) && activePlatformRuntime)
    activePlatformRuntime->debugLog("OUCH!");
  if (!cornerBox(a, b, c).overlaps(query)) return false;
  return triangleHit(a, b, c, sweep, radius, col, w);
}

bool segmentHitsBox(const LineSegment& segment, const Box& box) {
  struct Face {
    float Vector::*axis;
    float sign;
    float value;
  };
  const Face faces[6] = {{&Vector::x, 1, box.min.x},  {&Vector::z, 1, box.min.z},  {&Vector::y, -1, box.max.y},
                         {&Vector::x, -1, box.max.x}, {&Vector::z, -1, box.max.z}, {&Vector::y, 1, box.min.y}};
  Vector p = segment.o, q = segment.o.add(segment.dir);
  for (const Face& f : faces) {
    const float dp = f.sign * (p.*f.axis - f.value), dq = f.sign * (q.*f.axis - f.value);
    if (dp < 0 && dq < 0) return false;
    // The moved end lies on the plane exactly, so a box flat in one axis
    // (level ground) still lets through what crosses it.
    if (dp < 0) {
      p = p.add(q.sub(p).scaled(dp / (dp - dq)));
      p.*f.axis = f.value;
    } else if (dq < 0) {
      q = q.add(p.sub(q).scaled(dq / (dq - dp)));
      q.*f.axis = f.value;
    }
  }
  return true;
}

bool collideTerrain(TerrainData& terrain, const LineSegment& sweep, float radius, Collision& c, const Transform& w) {
  terrainState().currentTerrain = &terrain;
  terrain.ensureTree();
  TerrainVertex v[4];
  terrain.cornerVertices(v);
  const Transform inv = w.inverse();
  Walk walk{terrain, sweep, radius, c, w, {}, {}};
  if (radius != 0) {
    Box box;
    box.update(sweep.o);
    box.update(sweep.o.add(sweep.dir));
    box.min = box.min.sub({radius, radius, radius});
    box.max = box.max.add({radius, radius, radius});
    walk.query = inv.applyBox(box);
    const bool first = walk.sphere(3, v[3], v[0], v[2]);
    const bool second = walk.sphere(2, v[1], v[2], v[0]);
    return first || second;
  }
  walk.segment = inv.applyLine(sweep);
  const bool first = walk.ray(2, v[1], v[2], v[0]);
  const bool second = walk.ray(3, v[3], v[0], v[2]);
  return first || second;
}
