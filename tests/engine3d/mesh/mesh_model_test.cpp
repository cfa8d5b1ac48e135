// Mesh models: the shared record and its lazily rebuilt box, collider and
// normals, the whole-mesh operations, copies, drawing with combined surface
// brushes and culling, and skinning through the bind pose.
#include <gtest/gtest.h>

#include <memory>

#include "engine3d/world/animator.h"
#include "engine3d/mesh/mesh_primitives.h"
#include "tests/engine3d/mesh/mesh_fixture.h"

namespace {

using MeshModelTest = MeshFixture;

Brush colored(float r, float g, float b) {
  Brush brush;
  brush.setColor({r, g, b});
  return brush;
}

TEST_F(MeshModelTest, AnEmptyMeshHasTheEmptyBoxAndDrawsNothing) {
  MeshModel mesh;
  const Box& box = mesh.getBox();
  EXPECT_FLOAT_EQ(box.max.x - box.min.x, -2e7f);
  world->add(&mesh);
  addFacingTriangle(mesh, 5)->clear(true, true); // a surface, but no vertices
  EXPECT_TRUE(renderFrame().empty());
}

TEST_F(MeshModelTest, BoxFollowsTheGeometryCounter) {
  auto cube = createCube(Brush());
  EXPECT_VEC_NEAR(cube->getBox().min, Vector(-1, -1, -1), 0);
  EXPECT_VEC_NEAR(cube->getBox().max, Vector(1, 1, 1), 0);
  EXPECT_EQ(cube->getMesh().boxStamp, cube->getMesh().geometryCounter);
  MeshSurface* s = cube->getSurface(0);
  s->setVertexCoords(0, {-3, 1, -1});
  EXPECT_FLOAT_EQ(cube->getBox().min.x, -3);
  s->setVertexNormal(0, {0, 0, 1}); // no geometry change: the box is not rebuilt
  EXPECT_EQ(cube->getMesh().boxStamp, cube->getMesh().geometryCounter);
}

// Whether the vertices at each position share one unit normal pointing out
// of a shape centred on the origin.
void expectWeldedOutward(const MeshSurface& s) {
  for (const SurfaceVertex& v : s.getVertices()) {
    EXPECT_NEAR(v.normal.length(), 1, 1e-5f);
    EXPECT_GT(v.normal.dot(v.coords), 0);
    for (const SurfaceVertex& w : s.getVertices())
      if (w.coords == v.coords) {
        EXPECT_VEC_NEAR(w.normal, v.normal, 1e-6f);
      }
  }
}

TEST_F(MeshModelTest, NormalsAreRecomputedOncePerGeometryChange) {
  auto cube = createCube(Brush());
  cube->updateNormals();
  MeshSurface* s = cube->getSurface(0);
  expectWeldedOutward(*s);
  const Vector shared = s->getVertices()[0].normal;
  s->setVertexNormal(0, {0, 0, 7});
  cube->updateNormals(); // the geometry has not moved since
  EXPECT_EQ(s->getVertices()[0].normal, Vector(0, 0, 7));
  s->setVertexCoords(1, s->getVertices()[1].coords);
  cube->updateNormals();
  EXPECT_VEC_NEAR(s->getVertices()[0].normal, shared, 1e-6f);
}

TEST_F(MeshModelTest, CopiesShareTheMeshButNotTheirAppearance) {
  auto original = createCube(colored(1, 0, 0));
  std::unique_ptr<Entity> copy(original->clone());
  MeshModel* other = copy->asModel()->asMeshModel();
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->sharesMesh(*original));
  EXPECT_EQ(original->meshUseCount(), 2);
  // Painting one copy repaints both; the other's colour stays its own.
  Brush green = colored(0, 1, 0);
  other->paint(green);
  EXPECT_TRUE(original->getSurface(0)->getBrush().equals(green));
  other->setColor({0, 0, 1});
  EXPECT_EQ(original->getModelBrush().getColor(), Vector(1, 1, 1));
  other->getSurface(0)->setVertexCoords(0, {5, 5, 5});
  EXPECT_FLOAT_EQ(original->getBox().max.x, 5);
  copy.reset();
  EXPECT_EQ(original->meshUseCount(), 1);
  EXPECT_EQ(original->countSurfaces(), 1);
}

TEST_F(MeshModelTest, AddMergesSurfacesOfEqualBrushes) {
  MeshModel source;
  Brush red = colored(1, 0, 0);
  addFacingTriangle(source, 1, red);
  addFacingTriangle(source, 2, red);
  addFacingTriangle(source, 3, colored(0, 0, 1));
  MeshModel dest;
  dest.add(source);
  ASSERT_EQ(dest.countSurfaces(), 2);
  MeshSurface* merged = dest.getSurface(0);
  EXPECT_EQ(merged->countVertices(), 6);
  ASSERT_EQ(merged->countTriangles(), 2);
  EXPECT_EQ(merged->getTriangles()[1].v[0], 3);
  EXPECT_EQ(merged->getTriangles()[1].v[2], 5);
  EXPECT_FLOAT_EQ(merged->getVertices()[4].coords.z, 2);
  EXPECT_EQ(dest.findSurface(red), merged);
  EXPECT_EQ(source.countSurfaces(), 3); // the source is unchanged
  // A mesh sharing the destination's record is not added to it.
  std::unique_ptr<Entity> copy(dest.clone());
  dest.add(*copy->asModel()->asMeshModel());
  EXPECT_EQ(merged->countVertices(), 6);
  Brush none = colored(0.5f, 0.5f, 0.5f);
  EXPECT_EQ(dest.findSurface(none), nullptr);
}

TEST_F(MeshModelTest, FlipAndTransform) {
  auto cube = createCube(Brush());
  const auto before = cube->getSurface(0)->getTriangles();
  cube->flip();
  EXPECT_EQ(cube->getSurface(0)->getTriangles()[0].v[1], before[0].v[2]);
  cube->flip();
  for (size_t t = 0; t < before.size(); ++t)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cube->getSurface(0)->getTriangles()[t].v[c], before[t].v[c]);

  // Face 1 has normal +x, face 4 normal +y.
  Transform scale;
  scale.matrix = {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  scale.position = {0, 3, 0};
  cube->transform(scale);
  const auto& v = cube->getSurface(0)->getVertices();
  EXPECT_VEC_NEAR(v[4].normal, Vector(1, 0, 0), 1e-6f);
  EXPECT_VEC_NEAR(v[16].normal, Vector(0, 2, 0), 1e-6f); // cofactor, not renormalised
  EXPECT_VEC_NEAR(cube->getBox().min, Vector(-2, 2, -1), 1e-6f);
  Transform turn;
  turn.matrix = rotationY(kHalfPi); // +z toward -x
  cube->transform(turn);
  EXPECT_VEC_NEAR(v[4].normal, Vector(0, 0, 1), 1e-5f);
  EXPECT_VEC_NEAR(cube->getBox().max, Vector(1, 4, 2), 1e-5f);
}

TEST_F(MeshModelTest, ColliderIsRebuiltAfterGeometryChangesAndSkipsBadTriangles) {
  MeshModel mesh;
  MeshSurface* s = addFacingTriangle(mesh, 5);
  s->addTriangle(tri(0, 1, 9)); // no vertex 9
  LineSegment ray{{0.5f, 0.5f, 0}, {0, 0, 10}};
  Collision c;
  EXPECT_TRUE(mesh.collide(ray, 0, c, Transform()));
  EXPECT_NEAR(c.time, 0.5f, 1e-5f);
  EXPECT_EQ(c.surface, s);
  EXPECT_EQ(c.triangle, 0u);
  for (int i = 0; i < 3; ++i) {
    Vector p = s->getVertices()[size_t(i)].coords;
    s->setVertexCoords(i, {p.x, p.y, 8});
  }
  Collision later;
  EXPECT_TRUE(mesh.collide(ray, 0, later, Transform()));
  EXPECT_NEAR(later.time, 0.8f, 1e-5f);
}

TEST_F(MeshModelTest, MeshesIntersectByWorldPlacement) {
  auto a = createCube(Brush());
  auto b = createCube(Brush());
  b->setLocalPosition({1.5f, 0.5f, 0.25f});
  EXPECT_TRUE(a->intersects(*b));
  b->setLocalPosition({3, 0.5f, 0.25f});
  EXPECT_FALSE(a->intersects(*b));
  a->setLocalScale({2.5f, 1, 1});
  EXPECT_TRUE(a->intersects(*b));
}

TEST_F(MeshModelTest, DrawsEachSurfaceWithItsBrushCombinedWithTheModels) {
  MeshModel mesh;
  addFacingTriangle(mesh, 5, colored(1, 0, 0));
  addFacingTriangle(mesh, 6, colored(0, 1, 0));
  mesh.setColor({0.5f, 0.5f, 0.5f});
  world->add(&mesh);
  EXPECT_EQ(renderFrame().size(), 2u);
  ASSERT_EQ(mesh.getSurfaceBrushes().size(), 2u);
  EXPECT_EQ(mesh.getSurfaceBrushes()[0].getColor(), Vector(0.5f, 0, 0));
  EXPECT_EQ(mesh.getSurfaceBrushes()[1].getColor(), Vector(0, 0.5f, 0));
  // Unchanged brushes are not combined again.
  const BrushRep* kept = mesh.getSurfaceBrushes()[0].rep();
  renderFrame();
  EXPECT_EQ(mesh.getSurfaceBrushes()[0].rep(), kept);
  mesh.getSurface(1)->setBrush(colored(0, 0, 1));
  renderFrame();
  EXPECT_EQ(mesh.getSurfaceBrushes()[1].getColor(), Vector(0, 0, 0.5f));
  // Moved out of view, the whole mesh is culled by its box.
  mesh.setLocalPosition({0, 0, -20});
  EXPECT_TRUE(renderFrame().empty());
  mesh.setLocalPosition({0, 0, 0});
  mesh.getSurface(0)->addVertex(vertexAt(0, 0, -30)); // box now reaches behind the camera
  EXPECT_EQ(renderFrame().size(), 2u);
}

TEST_F(MeshModelTest, SkinnedMeshFollowsItsBoneObjects) {
  // A root mesh and one child bone at x = 2; vertex 0 on the root, vertex 1
  // on the bone. The Animator lists the root first, then the bone.
  auto* mesh = new MeshModel;
  std::unique_ptr<Entity> owner(mesh);
  auto* bone = new Object;
  bone->setParent(mesh);
  bone->setLocalPosition({2, 0, 0});
  MeshSurface* s = mesh->createSurface(Brush());
  SurfaceVertex a = vertexAt(-1, 1, 5), b = vertexAt(3, 1, 5), c = vertexAt(-1, -1, 5);
  b.bone = 1;
  s->addVertex(a);
  s->addVertex(b);
  s->addVertex(c);
  s->addTriangle(tri(0, 1, 2));
  mesh->setAnimator(std::make_unique<Animator>(mesh, 0));
  mesh->createBones();
  EXPECT_TRUE(mesh->isWorldSpace());
  ASSERT_EQ(mesh->getBoneMatrices().size(), 2u);
  EXPECT_VEC_NEAR(mesh->getBoneMatrices()[1].position, Vector(-2, 0, 0), 1e-6f);

  world->add(mesh);
  world->add(bone);
  bone->setLocalPosition({2, 3, 0}); // the bone moves up by 3
  ASSERT_EQ(renderFrame().size(), 1u);
  const DeviceVertex* dv = s->currentDeviceMesh()->vertices();
  EXPECT_NEAR(dv[0].y, 1, 1e-5f);
  EXPECT_NEAR(dv[1].y, 4, 1e-5f);
  EXPECT_NEAR(dv[1].x, 3, 1e-5f);
  // A copy shares the bones and is drawn in world space too.
  std::unique_ptr<Entity> copy(mesh->clone());
  EXPECT_TRUE(copy->asModel()->isWorldSpace());
  world->remove(mesh);
  world->remove(bone);
}

} // namespace
