// The .3ds reader on files a small writer builds here: materials (byte and
// float colours, a texture map), triangle objects with material groups,
// texture coordinates and mesh matrices, and a keyframer with object and dummy
// nodes, pivots and tracks; its modes and conversions; damaged files.
#include "content3d/loaders/loader_3ds.h"

#include <functional>

#include "engine3d/scene/texture.h"
#include "loader_fixture.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "tests/media/gfx/image_fixtures.h"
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

// The textures a file names decode ahead while it is read; each texture's
// canvas is the one a load of its file alone gives, over written files (the
// same file named twice, a missing one) and Debian's test1.3ds where installed.
TEST(Loader3DS, TexturesDecodedAheadMatchThoseLoadedAlone) {
  TempDir dir;
  FreeImage_Initialise(FALSE);
  ASSERT_TRUE(writeJpeg(dir.file("photo.jpg"), 45, 30, 24, JPEG_SUBSAMPLING_420));
  writeBmp24(dir.file("wood.bmp"), 13, 6, [](int x, int row) { return Rgba{uint8_t(x * 19), 40, uint8_t(row * 40), 0}; });
  auto material = [](const std::string& name, const std::string& texture) {
    return chunk(0xAFFF, chunk(0xA000, Bytes().str(name)), chunk(0xA200, chunk(0xA300, Bytes().str(texture))));
  };
  Bytes faces;
  faces.u16(4);
  for (int i = 0; i < 4; ++i) faces.u16(0).u16(1).u16(2).u16(0);
  for (uint16_t i = 0; i < 4; ++i) faces.add(chunk(0x4130, Bytes().str(std::string(1, char('A' + i))).u16(1).u16(i)));
  const Bytes object = chunk(0x4000, Bytes().str("Quad"),
                             chunk(0x4100, chunk(0x4110, Bytes().u16(3).f32s({0, 0, 0, 1, 0, 0, 0, 1, 0})),
                                   chunk(0x4120, faces)));
  const Bytes written =
      chunk(0x4D4D, chunk(0x3D3D, material("A", dir.file("photo.jpg")), material("B", dir.file("wood.bmp")),
                          material("C", dir.file("missing.png")), material("D", dir.file("photo.jpg")), object));
  // Debian's model names its textures in capitals, its files have them in small letters.
  const std::filesystem::path debian = "/usr/share/assimp/models/3DS";
  std::error_code ec;
  std::filesystem::copy_file(debian / "test1.3ds", dir.file("test1.3ds"), ec);
  for (const char* name : {"IMAGE1", "IMAGE2", "CWALL02"})
    std::filesystem::copy_file(debian / (std::string(name) + ".jpg"), dir.file(std::string(name) + ".JPG"), ec);
  const std::string files[] = {dir.write("textured.3ds", written.s), dir.file("test1.3ds")};
  setTexturePath(dir.file(""));
  GraphicsDevice device(nullptr, std::make_unique<platform::NullDisplay>(64, 48));
  activeGraphicsDevice = &device;
  for (const std::string& path : files) {
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(path);
    std::unique_ptr<MeshModel> root = load(path);
    ASSERT_TRUE(root);
    std::vector<const CachedTexture*> records;
    std::function<void(Entity*)> collect = [&](Entity* e) {
      if (auto* mesh = dynamic_cast<MeshModel*>(e))
        for (int i = 0; i < mesh->countSurfaces(); ++i)
          if (const TextureRep* rep = mesh->getSurface(i)->getBrush().getTexture(0).rep())
            if (rep->cache.record() && !rep->cache.record()->frames.empty()) records.push_back(rep->cache.record());
      for (Entity* child : e->getChildren()) collect(child);
    };
    collect(root.get());
    EXPECT_GE(records.size(), 2u);
    for (const CachedTexture* record : records) {
      SCOPED_TRACE(record->path);
      Canvas* ahead = record->frames[0];
      Canvas* alone = device.loadCanvas(record->path, record->flags);
      ASSERT_TRUE(alone);
      ASSERT_EQ(ahead->getWidth(), alone->getWidth());
      ASSERT_EQ(ahead->getHeight(), alone->getHeight());
      ahead->lock(), alone->lock();
      for (int y = 0; y < alone->getHeight(); ++y)
        for (int x = 0; x < alone->getWidth(); ++x)
          ASSERT_EQ(ahead->getPixelFast(x, y), alone->getPixelFast(x, y)) << x << "," << y;
      ahead->unlock(), alone->unlock();
      device.freeCanvas(alone);
    }
  }
  setTexturePath("");
  activeGraphicsDevice = nullptr;
}
