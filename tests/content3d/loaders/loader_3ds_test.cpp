// The .3ds reader on files a small writer builds here: materials (byte and
// float colours, a texture map), triangle objects with material groups,
// texture coordinates and mesh matrices, and a keyframer with object and dummy
// nodes, pivots and tracks; its modes and conversions; damaged files.
#include "content3d/loaders/loader_3ds.h"

#include "loader_fixture.h"
#include "tests/content3d/loaders/writer_3ds.h"

using namespace writer_3ds;

namespace {

std::unique_ptr<MeshModel> load(const std::string& path, int mode = 0, const Transform& c = Transform()) {
  return loader3DS().load(path, c, mode);
}

} // namespace

TEST(Loader3DS, ObjectsMaterialsAndKeyframerHierarchy) {
  TempDir dir;
  auto root = load(dir.write("scene.3ds", file()));
  ASSERT_TRUE(root);
  ASSERT_EQ(root->getChildren().size(), 1u);
  MeshModel* box = findMesh(root.get(), "Box");
  MeshModel* arm = findMesh(root.get(), "Arm");
  MeshModel* helper = findMesh(root.get(), "Helper");
  ASSERT_TRUE(box && arm && helper);
  EXPECT_EQ(box->getParent(), root.get());
  EXPECT_EQ(arm->getParent(), box);
  EXPECT_EQ(helper->getParent(), arm);
  EXPECT_EQ(helper->countSurfaces(), 0);
  EXPECT_FALSE(findEntity(root.get(), "Orphan"));

  // The mesh matrix places the object; its world-space vertices come into its
  // own space, then move by minus the pivot.
  EXPECT_TRUE(box->getWorldPosition().nearlyEquals({0, 0, 5}));
  ASSERT_EQ(box->countSurfaces(), 2);
  EXPECT_EQ(countTriangles(*box), 2); // the face naming vertex 9 is dropped
  MeshSurface* red = surfaceWithColor(*box, {1, 128 / 255.0f, 0});
  ASSERT_TRUE(red);
  EXPECT_TRUE(red->getVertices()[0].coords.nearlyEquals({-1, 0, 0}));
  EXPECT_EQ(red->getVertices()[0].color, Vector(0, 0, 0));
  EXPECT_EQ(red->getVertices()[0].tex[0].u, 0.25f);
  EXPECT_EQ(red->getVertices()[0].tex[0].v, 0.25f);
  EXPECT_EQ(red->getVertices()[0].tex[1].v, 0.25f);
  EXPECT_EQ(red->getVertices()[1].tex[0].v, 1.0f);
  MeshSurface* wood = surfaceWithColor(*box, {1, 1, 1}); // textured: white
  ASSERT_TRUE(wood);
  EXPECT_FALSE(wood->getBrush().getTexture(0).isNull());

  // An object no group names gets a default brush; re-parenting keeps its world pose.
  ASSERT_EQ(arm->countSurfaces(), 1);
  EXPECT_EQ(arm->getSurface(0)->getBrush().getColor(), Vector(1, 1, 1));
  EXPECT_TRUE(arm->getWorldPosition().nearlyEquals({0, 0, 0}));
  EXPECT_TRUE(arm->getLocalPosition().nearlyEquals({0, 0, -5}));

  // Tracks: keys past the header's 20 frames are dropped; rotations accumulate.
  const Animation keys = box->getAnimation();
  EXPECT_EQ(keys.countPositionKeys(), 2);
  EXPECT_TRUE(keys.getPosition(10).nearlyEquals({4, 5, 6}));
  EXPECT_EQ(keys.countScaleKeys(), 1);
  ASSERT_EQ(keys.countRotationKeys(), 3);
  const Quat half = keys.getRotation(10), same = keys.getRotation(15);
  EXPECT_NEAR(half.w, 0, 1e-6f);
  EXPECT_NEAR(half.z, 1, 1e-6f);
  EXPECT_EQ(half, same); // a zero axis repeats the rotation before it

  ASSERT_TRUE(root->getAnimator());
  root->getAnimator()->animate(1, 1, 0, 0);
  EXPECT_EQ(root->getAnimator()->getLength(), 20);
}

TEST(Loader3DS, EditorOnlyFileHasNoAnimator) {
  TempDir dir;
  auto root = load(dir.write("still.3ds", file(false)));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->getChildren().size(), 2u);
  EXPECT_FALSE(root->getAnimator());
  EXPECT_TRUE(findMesh(root.get(), "Box")->getWorldPosition().nearlyEquals({0, 0, 5}));
}

TEST(Loader3DS, ModesAndMirroring) {
  TempDir dir;
  const std::string path = dir.write("scene.3ds", file());

  auto still = load(path, kLoadNoAnimation);
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->getAnimator());
  EXPECT_EQ(findMesh(still.get(), "Box")->getAnimation().countPositionKeys(), 0);
  EXPECT_EQ(findMesh(still.get(), "Arm")->getParent(), findMesh(still.get(), "Box"));

  auto keysOnly = load(path, kLoadAnimationOnly);
  ASSERT_TRUE(keysOnly);
  MeshModel* box = findMesh(keysOnly.get(), "Box");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->countSurfaces(), 0);
  EXPECT_TRUE(box->getWorldPosition().nearlyEquals({0, 0, 5}));
  EXPECT_EQ(box->getAnimation().countRotationKeys(), 3);

  auto mirrored = load(path, 0, mirrorX());
  ASSERT_TRUE(mirrored);
  box = findMesh(mirrored.get(), "Box");
  MeshSurface* red = surfaceWithColor(*box, {1, 128 / 255.0f, 0});
  ASSERT_TRUE(red);
  // (0, 1, 2) is read as (0, 2, 1), and x is mirrored.
  const std::vector<Vector> c = corners(*red, 0);
  EXPECT_TRUE(c[1].nearlyEquals({0, 1, 0}));  // vertex 2 at (-1, 1) shifted by the mirrored pivot
  EXPECT_TRUE(c[2].nearlyEquals({0, 0, 0}));  // vertex 1 at (-1, 0)
  const Quat q = box->getAnimation().getRotation(0);
  EXPECT_NEAR(q.w, 0.7071068f, 1e-6f);
  EXPECT_NEAR(q.z, -0.7071068f, 1e-6f);
}

TEST(Loader3DS, DamagedFilesGiveNone) {
  TempDir dir;
  EXPECT_FALSE(load(dir.file("missing.3ds")));
  const std::string good = file();

  Bytes vertexCount = chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, Bytes().str("A"),
                                                        chunk(0x4100, chunk(0x4110, Bytes().u16(100).f32s({0, 0, 0}))))));
  Bytes noNul = chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, Bytes().text("Name"))));
  Bytes shortChunk = chunk(0x4D4D, chunk(0x3D3D, Bytes().u16(0x4000).u32(3)));
  Bytes pastParent = chunk(0x4D4D, chunk(0x3D3D, Bytes().u16(0x4000).u32(1000)));
  Bytes shortTrack = chunk(0x4D4D, chunk(0xB000, node({chunk(0xB020, track({Bytes().u32(0)}))})));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"another first chunk", chunk(0x3D3D, editor()).s},
      {"too short for a header", "\x4D\x4D\x10"},
      {"main chunk past the end", good.substr(0, good.size() - 1)},
      {"vertex count past its chunk", vertexCount.s},
      {"name without its NUL", noNul.s},
      {"chunk shorter than its header", shortChunk.s},
      {"chunk past its parent", pastParent.s},
      {"track key cut off", shortTrack.s},
  };
  for (const auto& c : cases) EXPECT_FALSE(load(dir.write("bad.3ds", c.bytes))) << c.what;

  // Every cut of the file is refused; every byte made 0xFF is read safely.
  for (size_t n = 0; n < good.size(); n += 5) EXPECT_FALSE(load(dir.write("cut.3ds", good.substr(0, n)))) << n;
  for (size_t n = 0; n < good.size(); ++n) {
    std::string damaged = good;
    damaged[n] = '\xFF';
    load(dir.write("byte.3ds", damaged));
  }
}
