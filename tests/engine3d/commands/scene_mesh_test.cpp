// Textures, brushes, ClearWorld, meshes and surfaces through the commands.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tests/support/temp_path.h"
#include "tests/engine3d/commands/commands3d_fixture.h"

namespace {

using commands3d_test::arg;

// Wraps the commands for textures, brushes and mesh sizes in short helpers and uses them to check
// who owns what: brushes keep textures alive, copies share a mesh, and ClearWorld frees by group.
// Surfaces are built vertex by vertex and read back through the matching getters. ModelFiles adds
// a small .x file, written before each of its tests and removed after, to check how names,
// extensions and loader matrices reach the model readers. Many checks build on the state left by
// the lines before them, so the order within a test matters.
class SceneAndMeshes : public commands3d_test::Commands3DTest {
protected:
  // The default is white, equal to the brush a new surface starts with, which FindSurface relies
  // on below.
  int brush(float r = 255, float g = 255, float b = 255) {
    return call<int(float, float, float)>("CreateBrush", r, g, b);
  }
  int texture(int w = 8, int h = 8) { return call<int(int, int, int, int)>("CreateTexture", w, h, 0, 1); }
  int activeTextures() { return call<int()>("ActiveTextures"); }
  float width(int m) { return call<float(int)>("MeshWidth", m); }
  float height(int m) { return call<float(int)>("MeshHeight", m); }
  float depth(int m) { return call<float(int)>("MeshDepth", m); }
};

TEST_F(SceneAndMeshes, TexturesAndTheirLifetimes) {
  int t = texture(16, 4);
  EXPECT_EQ(call<int(int)>("TextureWidth", t), 16);
  EXPECT_EQ(call<int(int)>("TextureHeight", t), 4);
  EXPECT_NE(call<int(int, int)>("TextureBuffer", t, 0), 0);
  // This texture has a single buffer, at index 0; any further index gives 0 and no error.
  EXPECT_EQ(call<int(int, int)>("TextureBuffer", t, 1), 0);
  // Taken before the failed load, so a texture left behind by it would show in the next check.
  const int count = activeTextures();
  EXPECT_EQ(call<int(RuntimeString*, int)>("LoadTexture", arg("no/such/file.png"), 1), 0);
  EXPECT_EQ(activeTextures(), count);
  // A brush keeps a texture freed by its handle.
  int b = brush();
  // The brush now holds the texture as well, so FreeTexture below ends the handle while the count
  // of active textures stays the same.
  call<void(int, int, int, int)>("BrushTexture", b, t, 0, 0);
  call<void(int)>("FreeTexture", t);
  EXPECT_EQ(activeTextures(), count);
  // The handle is dead even though the brush still uses the texture.
  expectError([&] { call<void(int)>("FreeTexture", t); }, "Texture does not exist");
}

TEST_F(SceneAndMeshes, ClearWorldGroupsAndFreeingTwice) {
  int e = cube(), child = pivot(), b = brush(), t = texture();
  // A child whose parent was made after it still goes with its parent.
  int late = pivot();
  // Now child is older than its parent, so creation order and tree order disagree when the world
  // is cleared.
  call<void(int, int, int)>("EntityParent", child, late, 1);
  // The three flags stand for entities, brushes and textures in that order; only brushes go here.
  call<void(int, int, int)>("ClearWorld", 0, 1, 0);
  expectError([&] { call<void(int, float)>("BrushAlpha", b, 1); }, "Brush does not exist");
  EXPECT_FLOAT_EQ(entityX(e), 0);             // entities stay
  call<void(int, int)>("TextureBlend", t, 3); // and textures
  // Clearing entities meets child both as an entity of its own and as part of late's subtree, and
  // it must be freed just once.
  call<void(int, int, int)>("ClearWorld", 1, 0, 0);
  expectError([&] { entityX(child); }, "Entity does not exist");
  expectError([&] { entityX(e); }, "Entity does not exist");
  call<void(int, int)>("TextureBlend", t, 3);
  int b2 = brush();
  call<void(int)>("FreeBrush", b2);
  expectError([&] { call<void(int)>("FreeBrush", b2); }, "Brush does not exist");
}

TEST_F(SceneAndMeshes, SurfacesVertexByVertex) {
  int mesh = call<int(int)>("CreateMesh", 0);
  int s = call<int(int, int)>("CreateSurface", mesh, 0);
  ASSERT_NE(s, 0);
  // Returns the new vertex's index, counted from 0. Each vertex gets u 0.25, v 0.5 and a w of 7,
  // which the checks below read back.
  auto addVertex = [&](float x, float y, float z) {
    return call<int(int, float, float, float, float, float, float)>("AddVertex", s, x, y, z, 0.25f, 0.5f, 7);
  };
  EXPECT_EQ(addVertex(0, 0, 0), 0);
  EXPECT_EQ(addVertex(1, 0, 0), 1);
  EXPECT_EQ(addVertex(0, 1, 0), 2);
  EXPECT_EQ(call<int(int, int, int, int)>("AddTriangle", s, 0, 1, 2), 0);
  // 0x10000 has all of its low 16 bits clear, so the third corner is stored as vertex 0.
  EXPECT_EQ(call<int(int, int, int, int)>("AddTriangle", s, 2, 1, 0x10000), 1);
  EXPECT_EQ(call<int(int, int, int)>("TriangleVertex", s, 1, 2), 0); // 16 bits kept
  call<void(int, int, float, float, float)>("VertexColor", s, 1, 128, 64, 255);
  EXPECT_NEAR(call<float(int, int)>("VertexRed", s, 1), 128, 1e-3f);
  EXPECT_NEAR(call<float(int, int)>("VertexBlue", s, 1), 255, 1e-3f);
  // AddVertex fills both coordinate sets: set 1 already holds v 0.5 without having been written on
  // its own.
  EXPECT_FLOAT_EQ(call<float(int, int, int)>("VertexV", s, 2, 1), 0.5f);
  // The w of 7 given to AddVertex is not kept; reading it gives 1.
  EXPECT_FLOAT_EQ(call<float(int, int, int)>("VertexW", s, 2, 0), 1.0f);
  // Writes set 1 alone; the two reads below show 3 in set 1 and the original 0.25 still in set 0.
  call<void(int, int, float, float, float, int)>("VertexTexCoords", s, 2, 3.0f, 4.0f, 9.0f, 1);
  EXPECT_FLOAT_EQ(call<float(int, int, int)>("VertexU", s, 2, 1), 3);
  EXPECT_FLOAT_EQ(call<float(int, int, int)>("VertexU", s, 2, 0), 0.25f);
  EXPECT_EQ(call<int(int)>("CountVertices", s), 3);
  EXPECT_EQ(call<int(int)>("CountTriangles", s), 2);
  // The default white brush, found again by an equal one.
  int white = brush();
  // Brushes are matched by value: white is a new handle that the surface has never seen.
  EXPECT_EQ(call<int(int, int)>("FindSurface", mesh, white), s);
  EXPECT_EQ(call<int(int, int)>("FindSurface", mesh, brush(255, 0, 0)), 0);
  call<void(int, int, int)>("ClearSurface", s, 1, 1);
  EXPECT_EQ(call<int(int)>("CountVertices", s), 0);
}

TEST_F(SceneAndMeshes, FitScaleAndSharedGeometry) {
  int c = cube(); // 2 x 2 x 2 about the origin
  // The last argument is 0, so each axis is stretched by itself: x from 2 to 4, while y and z are
  // already 2.
  call<void(int, float, float, float, float, float, float, int)>("FitMesh", c, 0, 0, 0, 4, 2, 2, 0);
  EXPECT_NEAR(width(c), 4, 1e-5f);
  EXPECT_NEAR(height(c), 2, 1e-5f);
  int u = cube();
  // With the last argument 1 all axes share one scale, the smallest of 4/2, 2/2 and 2/2, which is
  // 1. The cube keeps its size and is centred in the box, spanning x from 1 to 3.
  call<void(int, float, float, float, float, float, float, int)>("FitMesh", u, 0, 0, 0, 4, 2, 2, 1);
  EXPECT_NEAR(width(u), 2, 1e-5f);
  int s = call<int(int, int)>("GetSurface", u, 1);
  // Starts above any vertex of the mesh, so the first one read replaces it.
  float minX = 1e9f;
  for (int i = 0; i < call<int(int)>("CountVertices", s); ++i)
    minX = std::min(minX, call<float(int, int)>("VertexX", s, i));
  EXPECT_NEAR(minX, 1, 1e-5f); // centred at x = 2
  // Negative sizes fit the box from the other corner.
  call<void(int, float, float, float, float, float, float, int)>("FitMesh", u, 0, 0, 0, -4, 2, 2, 0);
  // A width of -4 from x = 0 makes the box run from -4 to 0; the AddMesh check below depends on
  // this span.
  EXPECT_NEAR(width(u), 4, 1e-5f);
  // A copy shares the mesh: scaling one scales both.
  int copy = call<int(int, int)>("CopyEntity", c, 0);
  // Only c is scaled, yet the copy's height goes from 2 to 2 * 3 = 6, so a change to a shared mesh
  // reaches every entity that uses it.
  call<void(int, float, float, float)>("ScaleMesh", c, 1, 3, 1);
  EXPECT_NEAR(height(copy), 6, 1e-5f);
  // AddMesh appends the source's geometry into a surface of an equal brush.
  int dest = cube();
  // The source comes first and the destination second. Both cubes have white brushes, so the 24 +
  // 24 vertices end up in one surface.
  call<void(int, int)>("AddMesh", u, dest);
  EXPECT_EQ(call<int(int)>("CountSurfaces", dest), 1);
  EXPECT_EQ(call<int(int)>("CountVertices", call<int(int, int)>("GetSurface", dest, 1)), 48);
  EXPECT_NEAR(width(dest), 5, 1e-5f); // -1 .. 1 and -4 .. 0
}

// A model file: the name is lower-cased, the reader picked by the last
// extension, and LoaderMatrix keys meet files only in lower case.
class ModelFiles : public SceneAndMeshes {
protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the file exists only while the
    // runtime is running.
    SceneAndMeshes::SetUp();
    path = torva::test::tempPath("cmd3d_nodes.x");
    std::FILE* f = std::fopen(path.c_str(), "w");
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without its file.
    ASSERT_NE(f, nullptr);
    std::fputs(kNestedFrames, f);
    std::fclose(f);
  }
  void TearDown() override {
    std::remove(path.c_str());
    SceneAndMeshes::TearDown();
  }
  static std::string upper(std::string s) {
    // The cast keeps bytes above 127 from becoming negative, for which toupper is undefined.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // Passes a 3 x 3 matrix with 1, yy, 1 on its diagonal, so it scales only y and the height of a
  // loaded mesh shows whether it was applied.
  void loaderMatrix(const char* ext, float yy) {
    call<void(RuntimeString*, float, float, float, float, float, float, float, float, float)>(
        "LoaderMatrix", arg(ext), 1, 0, 0, 0, yy, 0, 0, 0, 1);
  }

  // Three nested frames, each moved 1 along x from its parent, each with one
  // triangle at its origin.
  static constexpr const char* kNestedFrames = R"(xof 0302txt 0064
Frame A {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 1.0,0.0,0.0,1.0;; }
  Mesh { 3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0;0.0;1.0;; 1; 3;0,1,2;; }
  Frame B {
    FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 1.0,0.0,0.0,1.0;; }
    Mesh { 3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0;0.0;1.0;; 1; 3;0,1,2;; }
    Frame C {
      FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 1.0,0.0,0.0,1.0;; }
      Mesh { 3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0;0.0;1.0;; 1; 3;0,1,2;; }
    }
  }
}
)";
  std::string path;
};

TEST_F(ModelFiles, LoadMeshMergesAndLoadAnimMeshKeepsTheTree) {
  // On a case-sensitive file system the upper-cased name finds the file only after the loader
  // lower-cases it, so the path written in SetUp must be lower case itself.
  int merged = call<int(RuntimeString*, int)>("LoadMesh", arg(upper(path)), 0);
  ASSERT_NE(merged, 0);
  EXPECT_EQ(call<int(int)>("CountChildren", merged), 0);
  // Frame offsets add up down the tree, 1, 1 + 1 and 1 + 1 + 1, and each triangle is flat in x, so
  // the merged width is 3 - 1 = 2.
  EXPECT_NEAR(width(merged), 2, 1e-5f); // triangles at x = 1, 2 and 3
  int root = call<int(RuntimeString*, int)>("LoadAnimMesh", arg(path), 0);
  ASSERT_NE(root, 0);
  int total = 0;
  // Follows the first child from the root down to an entity without children, counting the chain.
  // CountChildren is asked first because GetChild raises an error for a missing index.
  for (int e = root; e; e = call<int(int)>("CountChildren", e) ? call<int(int, int)>("GetChild", e, 1) : 0)
    ++total;
  // At least one entity for each of the three frames; an extra node above them is allowed.
  EXPECT_GE(total, 3);
  EXPECT_EQ(call<int(RuntimeString*, int)>("LoadMesh", arg(::testing::TempDir() + "cmd3d_nodes"), 0), 0);
  EXPECT_EQ(call<int(RuntimeString*, int)>("LoadMesh", arg(path + ".obj"), 0), 0);
}

TEST_F(ModelFiles, LoaderMatrixKeysAreLowerCase) {
  loaderMatrix("X", 3);
  // The key "X" was stored but does not match the extension "x", so the triangle keeps its height
  // of 1. This load must come before the lower-case key is set.
  int plain = call<int(RuntimeString*, int)>("LoadMesh", arg(path), 0);
  EXPECT_NEAR(height(plain), 1, 1e-5f);
  loaderMatrix("x", 3);
  // The same matrix under "x" is applied to this later load: 1 * 3 = 3.
  int stretched = call<int(RuntimeString*, int)>("LoadMesh", arg(path), 0);
  EXPECT_NEAR(height(stretched), 3, 1e-5f);
}

} // namespace
