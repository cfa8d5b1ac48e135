// Handle, kind and index checks: with the debug flag each raises its message;
// without it the same calls do nothing and give 0, and stale handles of freed
// entities, brushes, textures and surfaces never reach freed memory.
#include <functional>

#include "tests/engine3d/commands/commands3d_fixture.h"

namespace {

using commands3d_test::arg;

// Keeps one table of bad calls and runs it in both debug modes: make() supplies live and freed
// handles, and cases() pairs each call with the message it should raise. With the flag on, each
// call must raise its message; with it off, the same calls must return quietly, and most must give
// 0. The remaining tests cover state that outlasts a single call: no 3D mode yet, the one
// listener, and a second Graphics3D. Handles belong to the current run, so a test that calls
// stop() and start() has to make them afterwards.
class HandleChecks : public commands3d_test::Commands3DTest {
protected:
  struct Handles {
    int cube, pivot, light, camera, freed, brush, freedBrush, texture, surface, staleSurface;
  };

  // One of each kind, and freed ones.
  Handles make() {
    Handles h{};
    h.cube = cube();
    h.pivot = pivot();
    h.light = call<int(int, int)>("CreateLight", 1, 0);
    h.camera = call<int(int)>("CreateCamera", 0);
    h.freed = cube();
    // The surface is fetched while its cube is still alive; after FreeEntity this handle is the
    // stale one the tests need.
    h.staleSurface = call<int(int, int)>("GetSurface", h.freed, 1);
    call<void(int)>("FreeEntity", h.freed);
    h.brush = call<int(float, float, float)>("CreateBrush", 255, 255, 255);
    // Made after h.brush and freed at once, so one live and one freed brush exist side by side.
    h.freedBrush = call<int(float, float, float)>("CreateBrush", 255, 255, 255);
    call<void(int)>("FreeBrush", h.freedBrush);
    h.texture = call<int(int, int, int, int)>("CreateTexture", 8, 8, 0, 1);
    h.surface = call<int(int, int)>("GetSurface", h.cube, 1);
    return h;
  }

  // One bad call and its message. Commands without a result use the comma operator to return 0.0f,
  // so for them the zero check says nothing beyond that the call returned.
  struct Case {
    const char* message;
    std::function<float(const Handles&)> run; // the command's result as a float
    bool zeroWithoutDebug = true;             // the primitives make a shape of a clamped count
  };

  // The index cases take the first value past the end: surface 2 of a cube with one surface,
  // vertex 24 of its 24, coordinate set 2 when 0 and 1 exist. The lambdas capture this and take
  // the handles as an argument, so one table serves both modes.
  std::vector<Case> cases() {
    return {
        {"Entity does not exist", [this](const Handles& h) { return entityX(h.freed); }},
        {"Entity does not exist", [this](const Handles& h) { return entityX(h.brush); }},
        {"Entity is not a mesh",
         [this](const Handles& h) { return float(call<int(int)>("CountSurfaces", h.pivot)); }},
        {"Entity is not a light",
         [this](const Handles& h) { return call<void(int, float)>("LightRange", h.cube, 5), 0.0f; }},
        {"Entity is not a camera",
         [this](const Handles& h) { return call<void(int, float)>("CameraZoom", h.light, 2), 0.0f; }},
        {"Entity is not a model",
         [this](const Handles& h) { return call<void(int, float)>("EntityAlpha", h.pivot, 0.5f), 0.0f; }},
        {"Entity is not a sprite",
         [this](const Handles& h) { return call<void(int, float)>("RotateSprite", h.cube, 5), 0.0f; }},
        {"Entity is not a terrain",
         [this](const Handles& h) { return float(call<int(int)>("TerrainSize", h.cube)); }},
        {"Entity is not an MD2 Model",
         [this](const Handles& h) { return float(call<int(int)>("MD2AnimLength", h.cube)); }},
        {"Entity is not a BSP Model",
         [this](const Handles& h) { return call<void(int, int)>("BSPLighting", h.cube, 1), 0.0f; }},
        {"Parent entity does not exist", [this](const Handles& h) { return float(cube(h.freed)); }},
        {"Brush does not exist",
         [this](const Handles& h) { return call<void(int, float)>("BrushAlpha", h.freedBrush, 0.5f), 0.0f; }},
        {"Brush does not exist",
         [this](const Handles& h) {
           // The entity is valid here, so the call gets past the entity check and the brush check
           // is the one that raises.
           return call<void(int, int)>("PaintEntity", h.cube, h.freedBrush), 0.0f;
         }},
        {"Texture does not exist",
         [this](const Handles& h) { return float(call<int(int)>("TextureWidth", h.brush)); }},
        {"Illegal entity child index",
         [this](const Handles& h) { return float(call<int(int, int)>("GetChild", h.cube, 1)); }},
        {"Surface Index out of range",
         [this](const Handles& h) { return float(call<int(int, int)>("GetSurface", h.cube, 2)); }},
        {"Vertex index out of range",
         [this](const Handles& h) { return call<float(int, int)>("VertexX", h.surface, 24); }},
        {"Texture coordinate set out of range",
         [this](const Handles& h) { return call<float(int, int, int)>("VertexU", h.surface, 0, 2); }},
        {"Collision index out of range",
         [this](const Handles& h) { return call<float(int, int)>("CollisionX", h.cube, 1); }},
        {"A mesh cannot be added to itself",
         [this](const Handles& h) { return call<void(int, int)>("AddMesh", h.cube, h.cube), 0.0f; }},
        {"Illegal number of segments",
         [this](const Handles&) { return float(call<int(int, int)>("CreateSphere", 1, 0)); }, false},
        {"Illegal number of segments",
         [this](const Handles&) { return float(call<int(int, int)>("CreatePlane", 21, 0)); }, false},
        {"No Listener created",
         [this](const Handles& h) { return float(call<int(int, int)>("EmitSound", 0, h.pivot)); }},
    };
  }
};

TEST_F(HandleChecks, DebugModeRaisesEachMessage) {
  Handles h = make();
  // All rows share one set of handles, so no row may free or change something that a later row
  // relies on.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.message);
    expectError([&] { c.run(h); }, c.message);
  }
}

TEST_F(HandleChecks, ReleaseModeDoesNothingAndGivesZero) {
  stop();
  // The flag is off before make(), since handles from before the restart could not be used.
  start(0);
  Handles h = make();
  // Counted after make(), so h.texture is included; the equal count after the loop shows that no
  // ignored call created or freed a texture.
  int before = call<int()>("ActiveTextures");
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.message);
    const float result = c.run(h);
    // Rows marked false still return a new entity made with a clamped segment count, so their
    // result is not 0.
    if (c.zeroWithoutDebug) {
      EXPECT_EQ(result, 0.0f);
    }
  }
  EXPECT_EQ(call<int()>("ActiveTextures"), before);
  // Surfaces of freed meshes are ignored.
  EXPECT_EQ(call<int(int)>("CountVertices", h.staleSurface), 0);
  // There is no result to compare; the call has to return without touching the freed surface.
  call<void(int, int, float, float, float)>("VertexCoords", h.staleSurface, 0, 1, 2, 3);
  EXPECT_EQ(
      call<int(int, float, float, float, float, float, float)>("AddVertex", h.staleSurface, 0, 0, 0, 0, 0, 1),
      0);
  // Out-of-range reads and layers give 0 or nothing.
  EXPECT_EQ(call<int(int, int, int)>("TriangleVertex", h.surface, 12, 0), 0);
  // Corners run from 0 to 2, so 3 is the first bad one, as triangle 12 is for a cube of 12
  // triangles above.
  EXPECT_EQ(call<int(int, int, int)>("TriangleVertex", h.surface, 0, 3), 0);
  // Column 3 is past the three axes, although row 3, the position, can be read.
  EXPECT_EQ(call<float(int, int, int)>("GetMatElement", h.cube, 0, 3), 0.0f);
  // Layer 8 here and layer -1 in the next call fall just outside the range at either end.
  call<void(int, int, int, int)>("BrushTexture", h.brush, h.texture, 0, 8);
  call<void(int, int, int, int)>("EntityTexture", h.cube, h.texture, 0, -1);
  // Failure is -1 here and not 0, because 0 is a valid sequence index.
  EXPECT_EQ(call<int(int, int, int, int)>("ExtractAnimSeq", h.cube, 0, 1, 0), -1);
  // A second listener replaces the first without the debug flag.
  int first = call<int(int, float, float, float)>("CreateListener", 0, 1, 1, 1);
  // The same call raises an error with the debug flag on while the first listener still exists.
  int second = call<int(int, float, float, float)>("CreateListener", 0, 1, 1, 1);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
}

// Without a 3D mode the commands that need one give 0 and make nothing.
TEST_F(HandleChecks, NoSceneBeforeGraphics3D) {
  stop();
  // The second argument of 0 starts the runtime without a 3D mode, which is the state under test.
  start(1, 0);
  expectError([&] { cube(); }, "3D Graphics mode not set");
  expectError([&] { call<int(float, float, float)>("CreateBrush", 1, 1, 1); }, "3D Graphics mode not set");
  expectError([&] { call<void(float)>("RenderWorld", 1); }, "3D Graphics mode not set");
  call<void(int, int, int)>("ClearWorld", 1, 1, 1); // checks nothing
  stop();
  // The same state with the flag off: commands that return a handle give 0, and the update and
  // render calls just return.
  start(0, 0);
  EXPECT_EQ(cube(), 0);
  EXPECT_EQ(call<int(RuntimeString*, int)>("LoadTexture", arg("missing.png"), 1), 0);
  call<void(float)>("UpdateWorld", 1);
  call<void(float)>("RenderWorld", 1);
  EXPECT_EQ(call<int(float, float, float, float, float, float, float)>("LinePick", 0, 0, 0, 0, 0, 1, 0), 0);
}

// The listener freed (or an ancestor of it) makes a new one legal.
TEST_F(HandleChecks, FreeingTheListenerAllowsANewOne) {
  // The listener is parented to this pivot, so freeing the pivot frees the listener with it and
  // ends its claim.
  int holder = pivot();
  call<int(int, float, float, float)>("CreateListener", holder, 1, 1, 1);
  expectError([&] { call<int(int, float, float, float)>("CreateListener", 0, 1, 1, 1); },
              "Listener already created");
  // Only the ancestor is freed by hand; the next CreateListener succeeds only if freeing the
  // subtree also cleared the record of the listener.
  call<void(int)>("FreeEntity", holder);
  EXPECT_NE(call<int(int, float, float, float)>("CreateListener", 0, 1, 1, 1), 0);
}

// A second Graphics3D frees every entity, brush and texture of the first.
TEST_F(HandleChecks, Graphics3DStartsAfresh) {
  int e = cube();
  int b = call<int(float, float, float)>("CreateBrush", 255, 0, 0);
  int t = call<int(int, int, int, int)>("CreateTexture", 8, 8, 0, 1);
  // Runs while e, b and t are still live, so the new mode has to free them itself. The three
  // messages below show that the old handles no longer resolve.
  graphics3D(64, 48);
  expectError([&] { entityX(e); }, "Entity does not exist");
  expectError([&] { call<void(int, float)>("BrushAlpha", b, 1); }, "Brush does not exist");
  expectError([&] { call<void(int, int)>("TextureBlend", t, 1); }, "Texture does not exist");
  // The texture itself is gone too, not only its handle.
  EXPECT_EQ(call<int()>("ActiveTextures"), 0);
}

} // namespace
