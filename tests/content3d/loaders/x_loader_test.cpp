// The .x reader on a text cube with two materials (one textured, one only
// referenced), a frame hierarchy and an animation set; its modes and
// conversions; and damaged files, none of which may crash it.
#include "content3d/loaders/x_loader.h"

#include <functional>

#include "engine3d/scene/texture_cache.h"
#include "loader_fixture.h"
#include "tests/content3d/loaders/x_fixtures.h"

using namespace x_fixtures;

namespace {

std::unique_ptr<MeshModel> load(const std::string& path, int mode = 0, const Transform& c = Transform()) {
  return loaderX().load(path, c, mode);
}

} // namespace

TEST(LoaderX, CubeWithMaterialsHierarchyAndAnimation) {
  TempDir dir;
  setTexturePath("");
  auto root = load(dir.write("cube.x", kCube));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->getName(), "");
  EXPECT_EQ(root->countSurfaces(), 0);
  ASSERT_EQ(root->getChildren().size(), 1u);

  MeshModel* body = findMesh(root.get(), "Body");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->getParent(), root.get());
  EXPECT_TRUE(body->getLocalPosition().nearlyEquals({0, 2, 0}));
  ASSERT_EQ(body->countSurfaces(), 2);
  EXPECT_EQ(countTriangles(*body), 12);
  EXPECT_EQ(countVertices(*body), 16); // each material's faces use all eight corners

  MeshSurface* red = surfaceWithColor(*body, {1, 0, 0});
  ASSERT_TRUE(red);
  EXPECT_EQ(red->getBrush().getAlpha(), 0.5f);
  EXPECT_EQ(red->countTriangles(), 6);
  // The first quad (0, 1, 2, 3) is the fan (0, 1, 2), (0, 2, 3).
  EXPECT_EQ(corners(*red, 0), (std::vector<Vector>{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}));
  EXPECT_EQ(corners(*red, 1), (std::vector<Vector>{{-1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}));
  EXPECT_EQ(red->getVertices()[2].tex[0].u, 1);
  EXPECT_EQ(red->getVertices()[2].tex[1].v, 1);
  EXPECT_EQ(red->getVertices()[0].color, Vector(1, 1, 1));

  // A textured material is white whatever its face colour; an alpha of 0 leaves it opaque.
  MeshSurface* textured = surfaceWithColor(*body, {1, 1, 1});
  ASSERT_TRUE(textured);
  EXPECT_EQ(textured->getBrush().getAlpha(), 1);
  const Texture& skin = textured->getBrush().getTexture(0);
  ASSERT_FALSE(skin.isNull());
  EXPECT_NE(skin.rep()->cache.record()->path.find("skin.png"), std::string::npos);

  MeshModel* arm = findMesh(root.get(), "Arm");
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->getParent(), body);
  EXPECT_EQ(arm->countSurfaces(), 0);
  // Keys before the frame reference, of a wrong value count or for a frame
  // nobody has are passed over.
  const Animation keys = arm->getAnimation();
  EXPECT_EQ(keys.countPositionKeys(), 2);
  EXPECT_TRUE(keys.getPosition(10).nearlyEquals({5, 0, 0}));
  ASSERT_EQ(keys.countScaleKeys(), 1);
  EXPECT_TRUE(keys.getScale(5).nearlyEquals({2, 1, 1}));
  EXPECT_EQ(keys.countRotationKeys(), 2);
  EXPECT_NEAR(keys.getRotation(4).y, 0.7071068f, 1e-6f);
  EXPECT_EQ(body->getAnimation().countPositionKeys(), 0);

  // One Animator on the root over the whole tree.
  ASSERT_TRUE(root->getAnimator());
  EXPECT_EQ(root->getAnimator()->getObjects().size(), 3u);
  EXPECT_EQ(root->getAnimator()->getSequenceKeys(0, 0).countPositionKeys(), 0);
  ASSERT_EQ(root->getAnimator()->countSequences(), 1);
  EXPECT_FALSE(body->getAnimator());
}

TEST(LoaderX, AnimatorLengthIsTheLatestKeyTime) {
  TempDir dir;
  auto root = load(dir.write("cube.x", kCube));
  ASSERT_TRUE(root && root->getAnimator());
  root->getAnimator()->animate(1, 1, 0, 0);
  EXPECT_EQ(root->getAnimator()->getLength(), 40); // the key of two values counts; the skipped ones do not

  auto still = load(dir.write("quad.x", kQuad));
  ASSERT_TRUE(still && still->getAnimator());
  still->getAnimator()->animate(1, 1, 0, 0);
  EXPECT_EQ(still->getAnimator()->getLength(), 0);
}

TEST(LoaderX, ModesLeaveOutAnimationOrGeometry) {
  TempDir dir;
  const std::string path = dir.write("cube.x", kCube);

  auto still = load(path, kLoadNoAnimation);
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->getAnimator());
  EXPECT_EQ(findMesh(still.get(), "Arm")->getAnimation().countPositionKeys(), 0);
  EXPECT_EQ(findMesh(still.get(), "Body")->countSurfaces(), 2);

  auto keysOnly = load(path, kLoadAnimationOnly);
  ASSERT_TRUE(keysOnly);
  EXPECT_TRUE(keysOnly->getAnimator());
  MeshModel* body = findMesh(keysOnly.get(), "Body");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->countSurfaces(), 0);
  EXPECT_TRUE(body->getLocalPosition().nearlyEquals({0, 2, 0}));
  EXPECT_EQ(findMesh(keysOnly.get(), "Arm")->getAnimation().countPositionKeys(), 2);
}

TEST(LoaderX, TopLevelMeshFansVertexColoursAndBadIndices) {
  TempDir dir;
  auto root = load(dir.write("quad.x", kQuad));
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->getChildren().empty());
  ASSERT_EQ(root->countSurfaces(), 1); // no material list: one default brush
  MeshSurface& s = *root->getSurface(0);
  EXPECT_EQ(s.getBrush().getColor(), Vector(1, 1, 1));
  // The quad's fan; the two-index face and the face naming vertex 99 are dropped.
  ASSERT_EQ(s.countTriangles(), 2);
  EXPECT_EQ(s.countVertices(), 4);
  EXPECT_EQ(s.getVertices()[1].color, Vector(0, 1, 0));
  EXPECT_EQ(s.getVertices()[0].color, Vector(1, 1, 1));
}

TEST(LoaderX, ConversionsMovePointsAndMirroringReversesWinding) {
  TempDir dir;
  const std::string path = dir.write("cube.x", kCube);
  Transform moved;
  moved.position = {1, 0, 0};
  auto shifted = load(path, 0, moved);
  ASSERT_TRUE(shifted);
  MeshModel* body = findMesh(shifted.get(), "Body");
  MeshSurface* red = surfaceWithColor(*body, {1, 0, 0});
  EXPECT_TRUE(red->getVertices()[0].coords.nearlyEquals({0, -1, -1}));
  // C T C^-1 of a pure translation by (0, 2, 0) is that translation.
  EXPECT_TRUE(body->getLocalPosition().nearlyEquals({0, 2, 0}));
  // Rotation keys with w = 1 become exactly the identity under a conversion.
  EXPECT_EQ(findMesh(shifted.get(), "Arm")->getAnimation().getRotation(0), Quat(1, 0, 0, 0));

  auto mirrored = load(path, 0, mirrorX());
  ASSERT_TRUE(mirrored);
  red = surfaceWithColor(*findMesh(mirrored.get(), "Body"), {1, 0, 0});
  // (a, b, c), (a, c, d) become (a, c, b), (a, d, c), with x mirrored.
  EXPECT_EQ(corners(*red, 0), (std::vector<Vector>{{1, -1, -1}, {-1, 1, -1}, {-1, -1, -1}}));
  EXPECT_EQ(corners(*red, 1), (std::vector<Vector>{{1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}));
  MeshModel* arm = findMesh(mirrored.get(), "Arm");
  EXPECT_TRUE(arm->getLocalPosition().nearlyEquals({-3, 0, 0}));
  EXPECT_TRUE(arm->getAnimation().getPosition(10).nearlyEquals({-5, 0, 0}));
  // A quarter turn about y, mirrored in x, turns the other way.
  const Quat q = arm->getAnimation().getRotation(4);
  EXPECT_NEAR(q.w, 0.7071068f, 1e-5f);
  EXPECT_NEAR(q.y, -0.7071068f, 1e-5f);
}

TEST(LoaderX, DuplicateFrameNamesAnimateTheLastOne) {
  TempDir dir;
  auto root = load(dir.write("twins.x", R"(xof 0302txt 0032
Frame Twin { }
Frame Twin { }
AnimationSet { Animation { { Twin } AnimationKey { 2; 1; 3; 3; 1,2,3;;; } } }
)"));
  ASSERT_TRUE(root);
  ASSERT_EQ(root->getChildren().size(), 2u);
  EXPECT_EQ(root->getChildren()[0]->asObject()->getAnimation().countPositionKeys(), 0);
  EXPECT_EQ(root->getChildren()[1]->asObject()->getAnimation().countPositionKeys(), 1);
}

// The cube compressed, in one block and in two (the second referring back
// into the first), reads as the plain cube does.
TEST(LoaderX, CompressedFilesReadAsTheirPlainText) {
  TempDir dir;
  setTexturePath("");
  const std::string plain = kCube;
  auto expected = load(dir.write("plain.x", plain));
  ASSERT_TRUE(expected);
  const MeshModel* plainBody = findMesh(expected.get(), "Body");
  for (const auto& blocks : {std::vector<size_t>{}, std::vector<size_t>{plain.size() / 2}}) {
    SCOPED_TRACE(testing::Message() << blocks.size() + 1 << " blocks");
    auto root = load(dir.write("zip.x", compressX(plain, blocks).image));
    ASSERT_TRUE(root);
    MeshModel* body = findMesh(root.get(), "Body");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->countSurfaces(), 2);
    EXPECT_EQ(countTriangles(*body), countTriangles(*plainBody));
    EXPECT_EQ(countVertices(*body), countVertices(*plainBody));
    EXPECT_TRUE(body->getLocalPosition().nearlyEquals({0, 2, 0}));
    ASSERT_TRUE(findMesh(root.get(), "Arm"));
    EXPECT_EQ(findMesh(root.get(), "Arm")->getAnimation().countPositionKeys(), 2);
  }
}

// Compressed files whose sizes lie, that are cut off, or whose blocks are
// damaged give none.
TEST(LoaderX, DamagedCompressedFilesGiveNone) {
  TempDir dir;
  const std::string plain = kCube;
  const CompressedX zip = compressX(plain, {plain.size() / 2});
  ASSERT_TRUE(load(dir.write("zip.x", zip.image)));
  const size_t first = zip.headers[0], second = zip.headers[1];
  const auto add16 = [](std::string& s, size_t at, int by) {
    uint16_t v;
    std::memcpy(&v, &s[at], 2);
    v = uint16_t(v + by);
    std::memcpy(&s[at], &v, 2);
  };
  const auto addWhole = [](std::string& s, int by) {
    uint32_t v;
    std::memcpy(&v, &s[16], 4);
    v = uint32_t(int64_t(v) + by);
    std::memcpy(&s[16], &v, 4);
  };
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"whole size too large", [&](std::string& s) { addWhole(s, 1); }},
      {"whole size too small", [&](std::string& s) { addWhole(s, -1); }},
      {"whole size below the header", [&](std::string& s) { std::memset(&s[16], 0, 4); }},
      {"whole size of 4 GiB", [&](std::string& s) { std::memset(&s[16], 0xFF, 4); }},
      {"block larger than it inflates", [&](std::string& s) { add16(s, first, 1), addWhole(s, 1); }},
      {"block smaller than it inflates", [&](std::string& s) { add16(s, first, -1), addWhole(s, -1); }},
      {"stored size past the end", [&](std::string& s) { add16(s, second + 2, 1); }},
      {"stored size short of the data", [&](std::string& s) { add16(s, second + 2, -1); }},
      {"stored size below CK", [&](std::string& s) { std::memset(&s[second + 2], 0, 2); }},
      {"bytes after a block's data",
       [&](std::string& s) { s.insert(second, 1, '\0'), add16(s, first + 2, 1); }},
      {"block without CK", [&](std::string& s) { s[first + 5] = 'J'; }},
      {"reserved deflate block type", [&](std::string& s) { s[second + 6] = '\xFF'; }},
      {"block header cut off", [&](std::string& s) { s += "\x10\x00\x08"; }},
  };
  for (const auto& c : cases) {
    std::string damaged = zip.image;
    c.damage(damaged);
    EXPECT_FALSE(load(dir.write("damaged.x", damaged))) << c.what;
  }
  for (size_t n = 16; n < zip.image.size(); n += 5)
    EXPECT_FALSE(load(dir.write("cut.x", zip.image.substr(0, n)))) << "cut at " << n;
}

// A compressed binary cube that an exporter wrote, from Debian's package of
// test models when it is installed.
TEST(LoaderX, CompressedCubeOfTheTestModels) {
  const std::string path = "/usr/share/assimp/models/X/test_cube_compressed.x";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  auto root = loaderX().load(path, Transform(), 1);
  ASSERT_TRUE(root);
  int triangles = 0;
  std::function<void(Entity*)> count = [&](Entity* e) {
    if (Model* m = e->asModel())
      if (MeshModel* mm = m->asMeshModel()) triangles += countTriangles(*mm);
    for (Entity* c : e->getChildren()) count(c);
  };
  count(root.get());
  EXPECT_EQ(triangles, 12);
}

TEST(LoaderX, DamagedFilesGiveNoneOrLoadWithoutFault) {
  TempDir dir;
  EXPECT_FALSE(load(dir.file("missing.x")));
  EXPECT_FALSE(load(dir.write("zip.x", "xof 0302tzip0032 compressed")));
  EXPECT_FALSE(load(dir.write("cut.x", std::string(kCube, sizeof(kCube) / 2))));

  // Every cut of the file, and every byte made 0xFF, either refuses the file
  // or reads what it can; nothing is read or written outside it.
  const std::string cube = kCube;
  for (size_t n = 0; n < cube.size(); n += 7) load(dir.write("prefix.x", cube.substr(0, n)));
  for (size_t n = 16; n < cube.size(); n += 3) {
    std::string damaged = cube;
    damaged[n] = '\xFF';
    load(dir.write("byte.x", damaged));
  }
}
