// The primitive generators (counts, extent, winding, normals, vertex
// defaults) and vertex lighting.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine3d/mesh/mesh_primitives.h"
#include "engine3d/mesh/vertex_lighting.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

// Runs each generator through one table of shapes, first for exact counts per surface, then for
// geometry that must hold for them all: extent, outward winding and unit normals. The sphere's
// vertex order is then checked by index, and vertex lighting is checked on a hand-made surface
// whose colours add up from call to call.
struct Shape {
  const char* name;
  std::function<std::unique_ptr<MeshModel>()> make;
  // One pair per surface in creation order; a solid cylinder or cone has its caps in a second
  // surface.
  std::vector<std::pair<int, int>> surfaces; // vertices, triangles
};

// A sphere of n segments has 2n columns: for 8, two poles of 16 vertices and 7 rings of 17 make
// 151, and 2 * 16 + 6 * 32 triangles make 224. A cylinder side repeats its seam, 2 * 9 = 18, and
// its two caps are fans of 8 - 2 = 6 triangles each.
const Shape kShapes[] = {
    {"cube", [] { return createCube(Brush()); }, {{24, 12}}},
    {"sphere 2", [] { return createSphere(Brush(), 2); }, {{13, 8}}},
    {"sphere 8", [] { return createSphere(Brush(), 8); }, {{151, 224}}},
    {"cylinder 8 solid", [] { return createCylinder(Brush(), 8, true); }, {{18, 16}, {16, 12}}},
    {"cylinder 8 hollow", [] { return createCylinder(Brush(), 8, false); }, {{18, 16}}},
    {"cone 3 solid", [] { return createCone(Brush(), 3, true); }, {{7, 3}, {3, 1}}},
    {"cone 8 hollow", [] { return createCone(Brush(), 8, false); }, {{17, 8}}},
    // Counts outside the commands' ranges are brought into them.
    {"sphere 1", [] { return createSphere(Brush(), 1); }, {{13, 8}}},
    {"cylinder 0", [] { return createCylinder(Brush(), 0, false); }, {{8, 6}}},
};

TEST(Primitives, CountsOfVerticesAndTriangles) {
  for (const Shape& shape : kShapes) {
    auto mesh = shape.make();
    // Stops the test on a mismatch, because the loop below indexes surfaces by the table's size.
    ASSERT_EQ(mesh->countSurfaces(), int(shape.surfaces.size())) << shape.name;
    for (size_t i = 0; i < shape.surfaces.size(); ++i) {
      EXPECT_EQ(mesh->getSurface(int(i))->countVertices(), shape.surfaces[i].first) << shape.name;
      EXPECT_EQ(mesh->getSurface(int(i))->countTriangles(), shape.surfaces[i].second) << shape.name;
    }
  }
}

TEST(Primitives, LieInTheUnitBoxFacingOutward) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    auto mesh = shape.make();
    const Box& box = mesh->getBox();
    // Within the unit box, reaching y = -1 and +1 (and x, z = +-1 where the
    // segments meet the axes).
    EXPECT_GE(box.min.x, -1 - 1e-6f) << shape.name;
    EXPECT_GE(box.min.z, -1 - 1e-6f) << shape.name;
    EXPECT_LE(box.max.x, 1 + 1e-6f) << shape.name;
    EXPECT_LE(box.max.z, 1 + 1e-6f) << shape.name;
    // Height is compared exactly, while x and z get slack for rounding and no lower bound, since
    // three segments cannot touch all four sides.
    EXPECT_EQ(box.min.y, -1) << shape.name;
    EXPECT_EQ(box.max.y, 1) << shape.name;
    for (const auto& s : mesh->getSurfaces()) {
      const auto& v = s->getVertices();
      for (const SurfaceTriangle& t : s->getTriangles()) {
        // Must come before the lookups below, which index the vertices unchecked.
        ASSERT_TRUE(s->triangleInRange(t)) << shape.name;
        const Vector& a = v[t.v[0]].coords;
        const Vector& b = v[t.v[1]].coords;
        const Vector& c = v[t.v[2]].coords;
        const Vector face = b.sub(a).cross(c.sub(a));
        EXPECT_GT(face.length(), 1e-6f) << shape.name;
        const Vector centroid = a.add(b).add(c).scaled(1.0f / 3);
        // Works because the shapes are convex around the origin: a cube face at x = 1 has cross
        // product (4, 0, 0) and centroid x = 1, so the dot product is 4; reversed winding would
        // give -4.
        EXPECT_GT(face.dot(centroid), 0) << shape.name; // out of the shape
      }
      for (const SurfaceVertex& p : v) {
        EXPECT_NEAR(p.normal.length(), 1, 1e-5f) << shape.name;
        // Zero is allowed, for a normal at right angles to its position.
        EXPECT_GE(p.normal.dot(p.coords), -1e-6f) << shape.name;
        EXPECT_EQ(p.color, Vector()) << shape.name;
        EXPECT_EQ(p.bone, 0);
        EXPECT_EQ(p.tex[0].u, p.tex[1].u);
        EXPECT_EQ(p.tex[0].v, p.tex[1].v);
      }
    }
  }
}

// With 2 segments the vertices are 0 to 3 for the top pole, 4 to 8 for the ring and 9 to 12 for
// the bottom pole. Vertex 1 is the second pole column, so its u is 1.5 / 4 = 0.375.
TEST(Primitives, SphereSeamAndPoles) {
  auto sphere = createSphere(Brush(), 2);
  const auto& v = sphere->getSurface(0)->getVertices();
  // Columns c = 4: top pole u at column centres, the ring's last vertex
  // repeats its first at u = 1, the seam at +z.
  EXPECT_FLOAT_EQ(v[1].tex[0].u, 0.375f);
  EXPECT_VEC_NEAR(v[4].coords, Vector(0, 0, 1), 1e-6f);
  EXPECT_VEC_NEAR(v[8].coords, v[4].coords, 1e-6f);
  EXPECT_FLOAT_EQ(v[8].tex[0].u, 1);
  EXPECT_VEC_NEAR(v[5].coords, Vector(-1, 0, 0), 1e-6f); // a quarter turn toward -x
  EXPECT_VEC_NEAR(v[12].normal, Vector(0, -1, 0), 0);
}

TEST(VertexLighting, AmbientAccumulatesAndPointLightsFollowCosineAndRange) {
  MeshModel mesh;
  MeshSurface* s = mesh.createSurface(Brush());
  SurfaceVertex facing, away, slanted;
  facing.coords = {0, 0, 0};
  facing.normal = {0, 0, 3}; // normalised before use
  away.coords = {1, 0, 0};
  away.normal = {0, 0, -1};
  slanted.coords = {0, 0, 0};
  slanted.normal = {0, 1, 1};
  for (const SurfaceVertex& v : {facing, away, slanted}) s->addVertex(v);
  const auto& v = s->getVertices();

  // With range 0 the colour is added whole, whatever the normal, so the vertex facing away gets it
  // too.
  lightMesh(mesh, {0, 0, 0}, {1, 0, 0}, 0);
  lightMesh(mesh, {0, 0, 0}, {1, 0, 0}, 0);
  for (const SurfaceVertex& p : v) EXPECT_EQ(p.color, Vector(2, 0, 0));
  // The stored colour may pass 1; it saturates only when packed for the device.
  EXPECT_EQ(deviceColor(v[0].color), 0xFFFF0000u);

  // Lighting adds to what is stored, so the ambient sum has to be cleared first.
  for (int i = 0; i < 3; ++i) s->setVertexColor(i, {0, 0, 0});
  lightMesh(mesh, {0, 0, 4}, {0.5f, 0.25f, 1}, 4); // distance 4 = range, face-on
  EXPECT_VEC_NEAR(v[0].color, Vector(0.5f, 0.25f, 1), 1e-6f);
  EXPECT_EQ(v[1].color, Vector()); // faces away
  // The normal (0, 1, 1) has length sqrt 2, so its cosine towards the light on +z is sqrt 0.5.
  EXPECT_VEC_NEAR(v[2].color, Vector(0.5f, 0.25f, 1).scaled(std::sqrt(0.5f)), 1e-6f);
  lightMesh(mesh, {0, 0, 8}, {1, 1, 1}, 4); // twice the range away: half
  // Half the white light is added to the earlier result: 0.5 + 0.5, 0.25 + 0.5 and 1 + 0.5.
  EXPECT_VEC_NEAR(v[0].color, Vector(1, 0.75f, 1.5f), 1e-6f);
}

} // namespace
