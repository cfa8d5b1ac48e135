// The mesh builder: surfaces by distinct brush, vertices copied by first use,
// finishing into a model that already has surfaces; and the conversion set-up
// the .x and .3ds readers share.
#include "content3d/loaders/loader_conversion.h"
#include "loader_fixture.h"

namespace {

// The x coordinate doubles as a label: once finish() has renumbered the vertices, coords.x still
// tells which one was added.
SurfaceVertex at(float x) {
  SurfaceVertex v;
  v.coords = {x, 0, 0};
  return v;
}

Brush colored(float r, float g, float b) {
  Brush brush;
  brush.setColor({r, g, b});
  return brush;
}

} // namespace

TEST(MeshBuilder, SurfacesByDistinctBrushWithOnlyTheVerticesTheyUse) {
  MeshBuilder builder;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(builder.addVertex(at(float(i))), i);
  const Brush red = colored(1, 0, 0), alsoRed = colored(1, 0, 0), green = colored(0, 1, 0);
  builder.addTriangle(0, 1, 2, red);
  // Green shares vertices 1 and 2 with red, so each surface needs its own numbering: 2, 1, 3
  // become 0, 1, 2 here, while red's second triangle stays 3, 2, 0.
  builder.addTriangle(2, 1, 3, green);
  const uint32_t corners[3] = {3, 2, 0};
  builder.addTriangle(corners, alsoRed); // another handle, equal settings: the same list
  // The colour is set after the triangle that names vertex 3 and must still reach the surface, so
  // addTriangle() may not freeze a copy of the vertex.
  builder.vertex(3).color = {0.5f, 0.5f, 0.5f};

  MeshModel model;
  builder.finish(model);
  EXPECT_EQ(builder.vertexCount(), 0);
  ASSERT_EQ(model.countSurfaces(), 2);

  MeshSurface* r = surfaceWithColor(model, {1, 0, 0});
  MeshSurface* g = surfaceWithColor(model, {0, 1, 0});
  ASSERT_TRUE(r && g);
  // Red: vertices 0, 1, 2, 3 in order of first use; 4 and 5 reach no surface.
  ASSERT_EQ(r->countVertices(), 4);
  EXPECT_EQ(r->getVertices()[3].coords.x, 3);
  EXPECT_EQ(r->getVertices()[3].color.x, 0.5f);
  ASSERT_EQ(r->countTriangles(), 2);
  EXPECT_EQ(r->getTriangles()[1].v[0], 3);
  EXPECT_EQ(r->getTriangles()[1].v[2], 0);
  // Green: its own copies of vertices 2, 1 and 3, renumbered from 0.
  ASSERT_EQ(g->countVertices(), 3);
  EXPECT_EQ(g->getVertices()[0].coords.x, 2);
  EXPECT_EQ(g->getTriangles()[0].v[0], 0);
  EXPECT_EQ(g->getTriangles()[0].v[2], 2);
}

TEST(MeshBuilder, FinishingIntoAModelWithAnEqualSurfaceAppendsToIt) {
  MeshModel model;
  MeshBuilder builder;
  // finish() empties the builder, so indices restart at 0 in each pass; the second triangle 0, 1,
  // 2 has to be shifted past the three vertices already in the surface and becomes 3, 4, 5.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 3; ++i) builder.addVertex(at(float(pass * 10 + i)));
    builder.addTriangle(0, 1, 2, colored(0, 0, 1));
    builder.finish(model);
  }
  ASSERT_EQ(model.countSurfaces(), 1);
  MeshSurface& s = *model.getSurface(0);
  ASSERT_EQ(s.countVertices(), 6);
  EXPECT_EQ(s.getVertices()[3].coords.x, 10);
  ASSERT_EQ(s.countTriangles(), 2);
  EXPECT_EQ(s.getTriangles()[1].v[0], 3);
}

TEST(MeshBuilder, ClearDropsVerticesAndTriangles) {
  MeshBuilder builder;
  builder.addVertex(at(0));
  builder.addTriangle(0, 0, 0, Brush());
  builder.clear();
  EXPECT_EQ(builder.vertexCount(), 0);
  MeshModel model;
  builder.finish(model);
  // Not even an empty surface: clear() has to drop the brush's triangle list along with the
  // vertices.
  EXPECT_EQ(model.countSurfaces(), 0);
}

TEST(LoaderConversion, IdentityMovingAndMirroringConversions) {
  LoaderConversion c;
  c.setUp(Transform(), 3);
  EXPECT_FALSE(c.convert);
  EXPECT_TRUE(c.noAnimation);
  EXPECT_TRUE(c.animationOnly);

  Transform moved;
  moved.position = {1, 0, 0};
  c.setUp(moved, 0);
  EXPECT_TRUE(c.convert);
  EXPECT_FALSE(c.flipWinding);
  // The position moves points, 1 + 1 = 2, but not directions.
  EXPECT_EQ(c.point({1, 2, 3}), Vector(2, 2, 3));
  EXPECT_EQ(c.direction({1, 2, 3}), Vector(1, 2, 3));

  // Mirroring one axis turns triangles inside out, hence flipWinding. The object is reused, so
  // animationOnly, raised by mode 3 above, must not linger.
  c.setUp(mirrorX(), 1);
  EXPECT_TRUE(c.convert);
  EXPECT_TRUE(c.flipWinding);
  EXPECT_FALSE(c.animationOnly);
  Transform t;
  t.position = {5, 0, 0};
  EXPECT_TRUE(c.transform(t).position.nearlyEquals({-5, 0, 0}));
}
