// Vertex lighting over every vertex of every surface, written through the
// surface so the new colours reach the device mesh at the next draw.
#include "engine3d/mesh/vertex_lighting.h"

#include "engine3d/mesh/mesh_model.h"

void lightMesh(MeshModel& mesh, const Vector& position, const Vector& color, float range) {
  for (const auto& s : mesh.getSurfaces()) {
    const int n = s->countVertices();
    for (int i = 0; i < n; ++i) {
      const SurfaceVertex& v = s->getVertices()[size_t(i)];
      if (range == 0) {
        s->setVertexColor(i, v.color.add(color));
        continue;
      }
      const Vector d = position.sub(v.coords);
      const Vector normal = v.normal.normalized();
      const float nd = normal.dot(d);
      if (!(nd > 0)) continue; // facing away, or no normal to face with
      const float distance = d.length();
      s->setVertexColor(i, v.color.add(color.scaled(nd / distance * (range / distance))));
    }
  }
}
