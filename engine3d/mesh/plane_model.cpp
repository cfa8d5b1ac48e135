// Planes: the view-dependent grid that covers what the camera sees of the
// plane, clipped at the horizon and projected from the eye, and the swept
// sphere test against the plane.
#include "engine3d/mesh/plane_model.h"

#include <algorithm>
#include <vector>

#include "engine3d/scene/device_mesh.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"

namespace {

// Up to 100 segments: 5 * 100^2 vertices still fit 16-bit indices.
constexpr int kMaxSegments = 100;

// Working state of every plane draw: the pass frustum in plane space and the
// grid of (segments + 1)^2 points over its far rectangle, in rows.
struct PlaneScratch {
  Frustum frustum;
  std::vector<Vector> grid;
};

PlaneScratch& scratch() {
  static PlaneScratch s;
  return s;
}

// Where the edge q -> r crosses y = 0.
Vector crossing(const Vector& q, const Vector& r) { return q.add(r.sub(q).scaled(q.y / (q.y - r.y))); }

// Where the line from the eye towards r meets y = 0.
Vector projected(const Vector& eye, const Vector& r) {
  const Plane ground{{0, 1, 0}, 0};
  const LineSegment line{eye, r.sub(eye)};
  return line.at(ground.lineT(line));
}

} // namespace

PlaneModel::Record::Record(int n) : segments(n) { makeMesh(); }

void PlaneModel::Record::makeMesh() {
  if (activeGraphicsDevice) mesh = createMesh(*activeGraphicsDevice, 5 * segments * segments, 3 * segments * segments);
}

PlaneModel::Record::~Record() {
  if (mesh && activeGraphicsDevice) activeGraphicsDevice->freeMesh(mesh);
}

PlaneModel::PlaneModel(int segments)
    : record_(std::make_shared<Record>(std::clamp(segments, 1, kMaxSegments))) {}

PlaneModel::~PlaneModel() = default;

void PlaneModel::render(const RenderContext& rc) {
  Record& rec = *record_;
  rec.vertices = rec.triangles = 0;
  if (!rec.mesh) rec.makeMesh(); // none when the plane was made without a device
  if (!rec.mesh) return;
  PlaneScratch& s = scratch();
  s.frustum.setTransformed(rc.worldFrustum, getRenderTransform().inverse());
  const Vector* fp = s.frustum.points;
  const Vector eye = fp[Frustum::kEye];
  if (!(eye.y > 0)) return; // at or below the plane

  const int n = rec.segments;
  const int row = n + 1;
  s.grid.resize(size_t(row * row));
  for (int i = 0; i <= n; ++i) {
    const float f = float(i) / float(n);
    const Vector a = fp[4].add(fp[5].sub(fp[4]).scaled(f));
    const Vector b = fp[7].add(fp[6].sub(fp[7]).scaled(f));
    for (int j = 0; j <= n; ++j) s.grid[size_t(i * row + j)] = a.add(b.sub(a).scaled(float(j) / float(n)));
  }

  DeviceVertex* out = rec.mesh->lock();
  uint16_t* idx = rec.mesh->indices();
  int vertices = 0, triangles = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const Vector corner[4] = {s.grid[size_t(i * row + j)], s.grid[size_t((i + 1) * row + j)],
                                s.grid[size_t((i + 1) * row + j + 1)], s.grid[size_t(i * row + j + 1)]};
      Vector poly[5];
      int k = 0;
      for (int e = 0; e < 4; ++e) {
        const Vector& r = corner[e];
        const Vector& q = corner[(e + 3) % 4];
        if (r.y > 0) {
          if (q.y <= 0) poly[k++] = crossing(q, r);
        } else {
          if (q.y > 0) poly[k++] = crossing(q, r);
          poly[k++] = projected(eye, r);
        }
      }
      if (k < 3) continue;
      const int b = vertices;
      for (int m = 0; m < k; ++m) {
        const Vector& p = poly[m];
        out[vertices++] = {p.x, 0, p.z, 0, 1, 0, 0xFFFFFFFFu, p.x, p.z, p.x, p.z};
      }
      for (int m = 2; m < k; ++m) {
        uint16_t* t = idx + 3 * triangles++;
        t[0] = uint16_t(b), t[1] = uint16_t(b + m - 1), t[2] = uint16_t(b + m);
      }
    }
  rec.mesh->unlock();
  rec.vertices = vertices, rec.triangles = triangles;
  if (vertices >= 3) enqueue(rec.mesh, 0, vertices, 0, triangles);
}

bool PlaneModel::collide(const LineSegment& sweep, float radius, Collision& c, const Transform& t) {
  const Transform inv = t.inverse();
  const Vector o = inv.apply(sweep.o);
  const Vector d = inv.apply(sweep.o.add(sweep.dir)).sub(o);
  if (!(d.y < 0)) return false; // not moving down towards the plane
  const float time = (radius - o.y) / d.y;
  if (time < 0 || time > c.time) return false;
  c.time = time;
  c.normal = t.matrix.cofactor().apply({0, 1, 0}).normalized();
  return true;
}
