// The t3d reader on files a small writer builds here: textures and brushes,
// a skinned mesh with bones binding its vertices, keys and frame counts,
// pivots, unknown chunks; versions and tags it refuses; damaged files.
#include "content3d/loaders/t3d_loader.h"

#include "engine3d/world/pivot.h"
#include "loader_fixture.h"
#include "tests/content3d/loaders/writer_t3d.h"

using namespace writer_t3d;

namespace {

std::unique_ptr<MeshModel> load(const std::string& path) { return loaderT3D().load(path, mirrorX(), 3); }

} // namespace

TEST(LoaderT3D, SkinnedMeshWithTexturesBrushesBonesAndKeys) {
  TempDir dir;
  auto body = load(dir.write("model.t3d", model().s)); // the conversion and mode are not used
  ASSERT_TRUE(body);
  EXPECT_EQ(body->getName(), "body");
  EXPECT_FALSE(body->getParent());

  // Brush 0 (red, textured) and the default brush; the triangles naming vertex
  // 9 or brush 7 are dropped, those of brush 1 (green) are kept.
  ASSERT_EQ(body->countSurfaces(), 3);
  EXPECT_EQ(countTriangles(*body), 3);
  MeshSurface* red = surfaceWithColor(*body, {1, 0, 0});
  MeshSurface* plain = surfaceWithColor(*body, {1, 1, 1});
  ASSERT_TRUE(red && plain);
  Brush& brush = red->getBrush();
  EXPECT_EQ(brush.getAlpha(), 0.5f);
  EXPECT_EQ(brush.getShininess(), 0.25f);
  EXPECT_EQ(brush.getFX(), 0x10u);
  ASSERT_FALSE(brush.getTexture(0).isNull());
  EXPECT_TRUE(brush.getTexture(1).isNull());
  const TextureRep* skin = brush.getTexture(0).rep();
  EXPECT_EQ(skin->blend, 3);
  EXPECT_EQ(skin->vScale, 2); // a scale of (1, 2) is set; position and rotation stay untouched
  EXPECT_EQ(skin->uPosition, 0);
  EXPECT_FALSE(surfaceWithColor(*body, {0, 1, 0})->getBrush().getTexture(1).isNull());

  // Vertices as stored: normal and colour kept, sets 0 and 1 from their first two floats.
  const SurfaceVertex& v1 = red->getVertices()[1];
  EXPECT_EQ(v1.coords, Vector(1, 0, 0));
  EXPECT_EQ(v1.normal, Vector(0, 0, 1));
  EXPECT_EQ(v1.color, Vector(0.5f, 0.25f, 0.125f));
  EXPECT_FLOAT_EQ(v1.tex[0].u, 0.3f);
  EXPECT_FLOAT_EQ(v1.tex[1].v, 1.4f);
  // Bones: the first of two equal weights keeps a vertex; a weight of 0 never binds.
  EXPECT_EQ(red->getVertices()[0].bone, 1);
  EXPECT_EQ(red->getVertices()[1].bone, 1);
  EXPECT_EQ(red->getVertices()[2].bone, 2);
  EXPECT_EQ(plain->getVertices()[2].bone, 0); // vertex 3

  // The Animator over the mesh and its bones in reading order, with the bind pose.
  ASSERT_TRUE(body->getAnimator());
  const auto& objects = body->getAnimator()->getObjects();
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0], body.get());
  EXPECT_EQ(objects[1]->getName(), "bone1");
  EXPECT_EQ(objects[2]->getName(), "bone2");
  EXPECT_EQ(body->getBoneMatrices().size(), 3u);
  EXPECT_TRUE(body->getBoneMatrices()[2].position.nearlyEquals({-2, 0, 0}));
  body->getAnimator()->animate(1, 1, 0, 0);
  EXPECT_EQ(body->getAnimator()->getLength(), 10);

  Entity* bone1 = findEntity(body.get(), "bone1");
  ASSERT_TRUE(bone1 && bone1->asObject());
  EXPECT_FALSE(bone1->asModel());
  EXPECT_EQ(bone1->getParent(), body.get());
  const Animation keys = bone1->asObject()->getAnimation();
  EXPECT_EQ(keys.countPositionKeys(), 2);
  EXPECT_EQ(keys.countScaleKeys(), 0);
  EXPECT_EQ(keys.countRotationKeys(), 2);
  EXPECT_TRUE(keys.getPosition(10).nearlyEquals({2, 0, 0}));

  // Nodes without a mesh or bones are pivots; a frame count of 0 makes no Animator.
  Entity* group = findEntity(body.get(), "group");
  Entity* leaf = findEntity(body.get(), "leaf");
  ASSERT_TRUE(group && leaf);
  EXPECT_FALSE(group->asModel());
  EXPECT_FALSE(group->asObject()->getAnimator());
  EXPECT_EQ(leaf->getParent(), group);
  ASSERT_TRUE(leaf->asObject()->getAnimator());
  EXPECT_EQ(leaf->asObject()->getAnimator()->getObjects().size(), 1u);
}

TEST(LoaderT3D, VersionsTagsAndTheLastTopLevelNode) {
  TempDir dir;
  EXPECT_TRUE(load(dir.write("v0.t3d", model(0).s)));
  EXPECT_FALSE(load(dir.write("v2.t3d", model(2).s)));
  std::string tag = model().s;
  tag[3] = 'X';
  EXPECT_FALSE(load(dir.write("tag.t3d", tag)));
  EXPECT_FALSE(load(dir.file("missing.t3d")));

  // The last top-level node decides; a node without a mesh gives none.
  const Bytes meshNode = chunk("NODE", pose("first"), chunk("MESH", Bytes().i32(0)));
  auto two = load(dir.write("two.t3d", chunk("TV3D", Bytes().i32(1), meshNode,
                                             chunk("NODE", pose("second"), chunk("MESH", Bytes().i32(0))))
                                           .s));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->getName(), "second");
  EXPECT_EQ(two->countSurfaces(), 0);
  EXPECT_FALSE(load(dir.write("pivot.t3d", chunk("TV3D", Bytes().i32(1), meshNode, chunk("NODE", pose("p"))).s)));
  EXPECT_FALSE(load(dir.write("empty.t3d", chunk("TV3D", Bytes().i32(1)).s)));
}

TEST(LoaderT3D, AReplacedEntityStaysInTheTree) {
  // A "BONE" after a "MESH": the pivot is the node's entity and the mesh its
  // child. The bone binds the vertices of its own node's mesh, which is no
  // longer the entity, so no skin is made.
  TempDir dir;
  const Bytes inner = chunk("NODE", pose("inner"), chunk("MESH", Bytes().i32(0)), chunk("BONE", Bytes()));
  auto root = load(dir.write("odd.t3d", chunk("TV3D", Bytes().i32(1), chunk("NODE", pose("outer"),
                                                                               chunk("MESH", Bytes().i32(0)), inner))
                                            .s));
  ASSERT_TRUE(root);
  Entity* pivot = findEntity(root.get(), "inner");
  ASSERT_TRUE(pivot);
  EXPECT_FALSE(pivot->asModel());
  ASSERT_EQ(pivot->getChildren().size(), 1u);
  EXPECT_TRUE(pivot->getChildren()[0]->asModel());
  EXPECT_FALSE(pivot->asObject()->getAnimator());
  EXPECT_FALSE(root->getAnimator());
}

TEST(LoaderT3D, DamagedFilesGiveNone) {
  TempDir dir;
  const Bytes head = Bytes().i32(1);
  auto inNode = [&](const Bytes& part) { return chunk("TV3D", head, chunk("NODE", pose("n"), part)); };
  auto inMesh = [&](const Bytes& part) { return inNode(chunk("MESH", Bytes().i32(0), part)); };
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"negative root length", Bytes().text("TV3D").i32(-4).i32(1)},
      {"root past the end", Bytes().text("TV3D").i32(100).i32(1)},
      {"child past its parent", chunk("TV3D", head, Bytes().text("NODE").i32(50))},
      {"header cut off", chunk("TV3D", head, Bytes().text("NO"))},
      {"name without its NUL", chunk("TV3D", head, chunk("NODE", Bytes().text("name")))},
      {"texture entry cut off", chunk("TV3D", head, chunk("TEXS", Bytes().str("a.png").i32(0)))},
      {"negative id count", chunk("TV3D", head, chunk("BRUS", Bytes().i32(-1)))},
      {"id count past the chunk", chunk("TV3D", head, chunk("BRUS", Bytes().i32(1000000).str("b").f32s({1, 1, 1, 1, 0}).i32(0).i32(0)))},
      {"vertex cut off", inMesh(chunk("VRTS", Bytes().i32(0).i32(0).i32(0).f32s({1, 2})))},
      {"huge coordinate sets", inMesh(chunk("VRTS", Bytes().i32(0).i32(0x7FFFFFFF).i32(0x7FFFFFFF).f32s({1, 2, 3})))},
      {"negative set size", inMesh(chunk("VRTS", Bytes().i32(0).i32(1).i32(-2)))},
      {"triangle cut off", inMesh(chunk("TRIS", Bytes().i32(-1).i32(0).i32(0)))},
      {"key cut off", inNode(chunk("KEYS", Bytes().i32(7).i32(0).f32s({1, 2, 3})))},
  };
  for (const auto& c : cases) EXPECT_FALSE(load(dir.write("bad.t3d", c.bytes.s))) << c.what;

  std::string deep;
  for (int i = 0; i < 300; ++i) deep = chunk("NODE", pose("n"), Bytes().text(deep)).s;
  EXPECT_FALSE(load(dir.write("deep.t3d", chunk("TV3D", head, Bytes().text(deep)).s)));

  // Every cut of the file is refused; every byte made 0xFF is read safely.
  const std::string good = model().s;
  for (size_t n = 0; n < good.size(); n += 3) EXPECT_FALSE(load(dir.write("cut.t3d", good.substr(0, n)))) << n;
  for (size_t n = 0; n < good.size(); ++n) {
    std::string damaged = good;
    damaged[n] = '\xFF';
    load(dir.write("byte.t3d", damaged));
  }
}
