// Surfaces: which edits move the mesh's counters, the lazy upload of the
// changed tail, device-mesh growth with slack, colour packing, smooth
// normals, skinned uploads and the 16-bit index limit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/engine3d/mesh/mesh_fixture.h"

namespace {

class SurfaceTest : public MeshFixture {
protected:
  // A surface of ten vertices along x and one triangle, uploaded once.
  MeshSurface* uploadedStrip() {
    MeshSurface* s = mesh.createSurface(Brush());
    for (int i = 0; i < 10; ++i) s->addVertex(vertexAt(float(i), 0, 0));
    s->addTriangle(tri(0, 1, 2));
    EXPECT_NE(s->getDeviceMesh(), nullptr);
    return s;
  }
  MeshModel mesh;
};

TEST_F(SurfaceTest, EditsMoveTheGeometryOrBrushCounter) {
  MeshSurface* s = mesh.createSurface(Brush());
  s->addVertex(vertexAt(0, 0, 0));
  s->addVertex(vertexAt(1, 0, 0));
  s->addVertex(vertexAt(0, 1, 0));
  s->addTriangle(tri(0, 1, 2));
  struct Case {
    const char* what;
    std::function<void()> edit;
    int geometry, brush;
  } cases[] = {
      {"setBrush", [&] { s->setBrush(Brush()); }, 0, 1},
      {"addVertex", [&] { s->addVertex(vertexAt(2, 2, 2)); }, 1, 0},
      {"addTriangle", [&] { s->addTriangle(tri(0, 2, 1)); }, 1, 0},
      {"setVertexCoords", [&] { s->setVertexCoords(1, {5, 0, 0}); }, 1, 0},
      {"setTriangle", [&] { s->setTriangle(0, tri(2, 1, 0)); }, 1, 0},
      {"clear(false, false)", [&] { s->clear(false, false); }, 1, 0},
      {"setVertexNormal", [&] { s->setVertexNormal(0, {0, 0, 1}); }, 0, 0},
      {"setVertexColor", [&] { s->setVertexColor(0, {1, 0, 0}); }, 0, 0},
      {"setVertexTexCoords", [&] { s->setVertexTexCoords(0, 0.5f, 0.5f, 1); }, 0, 0},
      {"updateNormals", [&] { s->updateNormals(); }, 0, 0},
      {"setVertexCoords out of range", [&] { s->setVertexCoords(99, {1, 1, 1}); }, 0, 0},
  };
  MeshRep& rep = mesh.getMesh();
  for (const Case& c : cases) {
    const int g = rep.geometryCounter, b = rep.brushCounter;
    c.edit();
    EXPECT_EQ(rep.geometryCounter - g, c.geometry) << c.what;
    EXPECT_EQ(rep.brushCounter - b, c.brush) << c.what;
  }
  EXPECT_EQ(s->countVertices(), 4);
  EXPECT_EQ(s->countTriangles(), 2);
  EXPECT_EQ(s->addVertex(vertexAt(0, 0, 0)), 4);
  EXPECT_EQ(s->addTriangle(tri(0, 1, 2)), 2);
}

TEST_F(SurfaceTest, OutOfRangeSettersWriteNothing) {
  MeshSurface* s = mesh.createSurface(Brush());
  s->addVertex(vertexAt(1, 2, 3));
  s->addTriangle(tri(0, 0, 0));
  s->setVertexCoords(-1, {9, 9, 9});
  s->setVertexColor(1, {9, 9, 9});
  s->setVertexNormal(1000, {9, 9, 9});
  s->setVertexTexCoords(0, 9, 9, 2);
  s->setTriangle(1, tri(5, 5, 5));
  EXPECT_EQ(s->getVertices()[0].coords, Vector(1, 2, 3));
  EXPECT_EQ(s->getVertices()[0].tex[0].u, 0);
  EXPECT_EQ(s->getVertices()[0].tex[1].u, 0);
  ASSERT_EQ(s->countTriangles(), 1);
  EXPECT_EQ(s->getTriangles()[0].v[0], 0);
}

TEST_F(SurfaceTest, AnEmptySurfaceHasNoDeviceMesh) {
  MeshSurface* s = mesh.createSurface(Brush());
  EXPECT_EQ(s->getDeviceMesh(), nullptr);
  EXPECT_EQ(device->meshCount(), 0u);
}

TEST_F(SurfaceTest, GrowthKeepsHalfTheOldCapacityAsSlack) {
  auto owner = std::make_unique<MeshModel>();
  MeshSurface* s = owner->createSurface(Brush());
  for (int i = 0; i < 3; ++i) s->addVertex(vertexAt(float(i), 0, 0));
  s->addTriangle(tri(0, 1, 2));
  DeviceMesh* first = s->getDeviceMesh();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getMaxVertices(), 3);
  EXPECT_EQ(first->getMaxTriangles(), 1);
  EXPECT_EQ(s->getDeviceMesh(), first); // nothing changed: nothing done
  s->addVertex(vertexAt(7, 7, 7));
  DeviceMesh* grown = s->getDeviceMesh();
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->getMaxVertices(), 5); // 4 + 3 / 2
  EXPECT_EQ(grown->getMaxTriangles(), 1); // 1 + 1 / 2
  EXPECT_EQ(device->meshCount(), 1u);
  // Everything was written again into the new mesh.
  EXPECT_EQ(grown->vertices()[0].x, 0);
  EXPECT_EQ(grown->vertices()[3].x, 7);
  EXPECT_EQ(grown->indices()[2], 2);
  // Clearing keeps the mesh and its capacities.
  s->clear(true, true);
  EXPECT_EQ(s->uploadedVertices(), 0);
  EXPECT_EQ(s->getDeviceMesh(), grown);
  EXPECT_EQ(s->deviceVertexCapacity(), 5);
  // The surface frees its mesh with the mesh model.
  owner.reset();
  EXPECT_EQ(device->meshCount(), 0u);
}

TEST_F(SurfaceTest, AnEditRewritesFromItsIndexOnward) {
  MeshSurface* s = uploadedStrip();
  DeviceMesh* dm = s->currentDeviceMesh();
  // Marks in the device copy show which vertices the next upload rewrites.
  for (int i = 0; i < 10; ++i) dm->lock()[i].y = -1;
  dm->unlock();
  s->setVertexColor(2, {1, 1, 1});
  EXPECT_EQ(s->uploadedVertices(), 2);
  s->setVertexColor(5, {1, 0, 0}); // above the uploaded count: no change
  EXPECT_EQ(s->uploadedVertices(), 2);
  EXPECT_EQ(s->getDeviceMesh(), dm);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dm->vertices()[i].y, i < 2 ? -1 : 0) << i;
  EXPECT_EQ(dm->vertices()[2].color, 0xFFFFFFFFu);
  EXPECT_EQ(dm->vertices()[5].color, 0xFFFF0000u);
  // Triangles likewise.
  s->addTriangle(tri(3, 4, 5));
  s->setTriangle(0, tri(2, 1, 0));
  EXPECT_EQ(s->uploadedTriangles(), 0);
  DeviceMesh* again = s->getDeviceMesh(); // grows: 1 + 1 / 2 < 2
  EXPECT_EQ(again->indices()[0], 2);
  EXPECT_EQ(again->indices()[5], 5);
}

TEST(SurfaceColor, ChannelsSaturateAndTruncate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Vector rgb;
    uint32_t packed;
  } cases[] = {
      {{0, 0, 0}, 0xFF000000u},    {{1, 1, 1}, 0xFFFFFFFFu},     {{-0.5f, 2, 0.5f}, 0xFF00FF7Fu},
      {{nan, 0.25f, 1.5f}, 0xFF003FFFu}, {{0.999f, 0.004f, 0}, 0xFFFE0100u},
  };
  for (const Case& c : cases) EXPECT_EQ(deviceColor(c.rgb), c.packed) << c.rgb.x << " " << c.rgb.y << " " << c.rgb.z;
}

TEST_F(SurfaceTest, SmoothNormalsWeldPositionsWithinTheTolerance) {
  // Two triangles of a roof meeting along the ridge x = 0; the second ridge
  // pair is offset by 5e-7 and still welds.
  MeshSurface* s = mesh.createSurface(Brush());
  s->addVertex(vertexAt(-1, 0, 0));
  s->addVertex(vertexAt(0, 1, 0));
  s->addVertex(vertexAt(0, 1, 1));
  s->addVertex(vertexAt(5e-7f, 1 + 5e-7f, 5e-7f));
  s->addVertex(vertexAt(1, 0, 0));
  s->addVertex(vertexAt(5e-7f, 1, 1 - 5e-7f));
  s->addVertex(vertexAt(3, 3, 3)); // used by no face
  s->addVertex(vertexAt(4, 4, 4));
  s->addVertex(vertexAt(5, 5, 5));
  s->addTriangle(tri(0, 2, 1)); // left slope, normal (-1, 1, 0) / sqrt 2
  s->addTriangle(tri(3, 5, 4)); // right slope, normal (1, 1, 0) / sqrt 2
  s->addTriangle(tri(6, 7, 8)); // collinear: adds nothing
  ASSERT_NE(s->getDeviceMesh(), nullptr);
  s->updateNormals();
  EXPECT_EQ(s->uploadedVertices(), 0);
  const float r = std::sqrt(0.5f);
  EXPECT_VEC_NEAR(s->getVertices()[0].normal, Vector(-r, r, 0), 1e-5f);
  EXPECT_VEC_NEAR(s->getVertices()[4].normal, Vector(r, r, 0), 1e-5f);
  for (int ridge : {1, 2, 3, 5}) EXPECT_VEC_NEAR(s->getVertices()[size_t(ridge)].normal, Vector(0, 1, 0), 1e-5f);
  EXPECT_EQ(s->getVertices()[6].normal, Vector()); // no face: no direction
  // The next upload carries the new normals.
  DeviceMesh* dm = s->getDeviceMesh();
  EXPECT_NEAR(dm->vertices()[1].ny, 1, 1e-5f);
}

TEST_F(SurfaceTest, SkinnedUploadPlacesEachVertexByItsBone) {
  MeshSurface* s = mesh.createSurface(Brush());
  SurfaceVertex a = vertexAt(1, 0, 0), b = vertexAt(0, 1, 0), c = vertexAt(0, 0, 1);
  a.normal = b.normal = c.normal = {0, 0, 1};
  b.bone = 1;
  c.bone = 7; // no such record: stays as stored
  s->addVertex(a);
  s->addVertex(b);
  s->addVertex(c);
  s->addTriangle(tri(0, 1, 2));
  std::vector<SkinBone> bones(2);
  bones[0].skin.position = {10, 0, 0};
  bones[1].skin.matrix = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  bones[1].normal = bones[1].skin.matrix.cofactor();
  DeviceMesh* dm = s->getSkinnedDeviceMesh(bones);
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->getMaxVertices(), 3);
  EXPECT_EQ(dm->vertices()[0].x, 11);
  EXPECT_EQ(dm->vertices()[1].y, 2);
  EXPECT_EQ(dm->vertices()[1].nz, 4); // cofactor of 2I, not normalised
  EXPECT_EQ(dm->vertices()[2].z, 1);
  // Every call rewrites every vertex; growth is exact.
  bones[0].skin.position = {20, 0, 0};
  s->addVertex(vertexAt(0, 0, 0));
  dm = s->getSkinnedDeviceMesh(bones);
  EXPECT_EQ(dm->getMaxVertices(), 4);
  EXPECT_EQ(dm->vertices()[0].x, 21);
  EXPECT_EQ(dm->vertices()[3].x, 20);
}

TEST_F(SurfaceTest, SixtyFiveThousandFiveHundredThirtySixVerticesAreAddressable) {
  MeshSurface* s = mesh.createSurface(Brush());
  for (int i = 0; i < 65536; ++i) s->addVertex(vertexAt(float(i % 256), float(i / 256), 5));
  s->addTriangle(tri(65535, 65534, 65279));
  s->addTriangle(tri(0, 1, 256));
  DeviceMesh* dm = s->getDeviceMesh();
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->indices()[0], 65535);
  EXPECT_EQ(dm->vertices()[65535].x, 255);
  EXPECT_EQ(dm->vertices()[65535].y, 255);
  // An index of the 16-bit type can never name a 65,537th vertex: a value
  // given past it wraps, as the triangle commands store it.
  s->addVertex(vertexAt(0, 0, 0));
  EXPECT_EQ(s->getTriangles()[size_t(s->addTriangle(tri(65536, 1, 2)))].v[0], 0);
  // The whole surface still uploads and draws.
  camera.setRange(1, 1000);
  camera.setLocalPosition({128, 128, -200});
  world->add(&mesh);
  EXPECT_EQ(renderFrame().size(), 1u);
  EXPECT_EQ(fake.draws[0].triangleCount, 3);
}

} // namespace
