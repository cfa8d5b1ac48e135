// Entity kinds and key-frame animation through the commands: light cones,
// sprites loaded from images, terrains and their errors in every mode, and
// animation sequences recorded with SetAnimKey.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_path.h"
#include "engine3d/scene/device_light.h"
#include "engine3d/world/light.h"
#include "engine3d/mesh/sprite.h"
#include "runtime/core/handle_set.h"
#include "tests/engine3d/commands/commands3d_fixture.h"

namespace {

using commands3d_test::arg;

// Runs commands by name through the fixture's call<> and checks the returned handles and getters,
// reaching through fromHandle into the engine object where no command shows the value. Each test
// builds the entities it needs. The terrain test restarts the runtime for each debug mode, so its
// handles live for one pass of the loop, while the animation test only flips debugMode and keeps
// its pivot. That last test depends on order: keys are recorded first, then made into sequences,
// then played by Animate and UpdateWorld.
class EntityKinds : public commands3d_test::Commands3DTest {};

TEST_F(EntityKinds, LightConeAnglesAreClamped) {
  int light = call<int(int, int)>("CreateLight", 3, 0);
  // A reference taken once before the loop, so each row reads what the latest LightConeAngles call
  // left in the description.
  const platform::LightDesc& d = fromHandle<Light>(light)->getDeviceLight()->desc();
  // Row 0 raises an outer angle of 20 to the inner 30, row 1 pulls -10 and 400 in to 0 and 180,
  // and row 2 passes unchanged.
  struct {
    float inner, outer, wantInner, wantOuter;
  } cases[] = {{30, 20, 30, 30}, {-10, 400, 0, 180}, {10, 50, 10, 50}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    call<void(int, float, float)>("LightConeAngles", light, c.inner, c.outer);
    // The description holds radians; 57.29578 is 180 / pi and turns them back into the degrees the
    // command took.
    EXPECT_NEAR(d.theta * 57.29578f, c.wantInner, 1e-3f);
    EXPECT_NEAR(d.phi * 57.29578f, c.wantOuter, 1e-3f);
  }
}

// A 2 x 2 24-bit BMP.
void writeBmp(const std::string& path) {
  // 54 bytes of headers (14 + 40), then two rows of 2 * 3 = 6 bytes, each padded to 8 because BMP
  // rows are multiples of four.
  std::vector<uint8_t> b(54 + 16, 0);
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  le32(2, uint32_t(b.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, 2);
  le32(22, 2);
  b[26] = 1, b[28] = 24;
  for (size_t i = 54; i < b.size(); ++i) b[i] = 0xC0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from the function it stands in, so this helper has to return void.
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// The blend a sprite is drawn with: alpha for a texture loaded with the
// alpha flag, add for an opaque one.
TEST_F(EntityKinds, LoadSpriteBlendFollowsTheTexture) {
  const std::string path = torva::test::tempPath("cmd3d_sprite.bmp");
  writeBmp(path);
  // The two loads differ only in the texture flags, 1 and 2, so a difference in blend comes from
  // them.
  int opaque = call<int(RuntimeString*, int, int)>("LoadSprite", arg(path), 1, 0);
  int alpha = call<int(RuntimeString*, int, int)>("LoadSprite", arg(path), 2, 0);
  ASSERT_NE(opaque, 0);
  ASSERT_NE(alpha, 0);
  Brush opaqueBrush = fromHandle<Sprite>(opaque)->getModelBrush();
  Brush alphaBrush = fromHandle<Sprite>(alpha)->getModelBrush();
  EXPECT_EQ(opaqueBrush.resolveBlend(), 3);
  EXPECT_EQ(alphaBrush.resolveBlend(), 1);
  EXPECT_EQ(opaqueBrush.getFX() & 1u, 1u);
  EXPECT_EQ(call<int(RuntimeString*, int, int)>("LoadSprite", arg(path + ".missing"), 1, 0), 0);
  std::remove(path.c_str());
}

// Files that cannot be read give 0 without a message.
TEST_F(EntityKinds, UnreadableModelFilesGiveZero) {
  EXPECT_EQ(call<int(RuntimeString*, int)>("LoadMD2", arg("no_such_model.md2"), 0), 0);
  EXPECT_EQ(call<int(RuntimeString*, float, int)>("LoadBSP", arg("no_such_level.bsp"), 0.0f, 0), 0);
  EXPECT_EQ(call<int(RuntimeString*, int)>("LoadAnimMesh", arg("no_such_model.3ds"), 0), 0);
  EXPECT_EQ(call<int(RuntimeString*, int)>("LoadMesh", arg("no_such_model.t3d"), 0), 0);
  EXPECT_EQ(debugger.events, std::vector<std::string>{});
}

TEST_F(EntityKinds, TerrainsAndTheirErrorsInEveryMode) {
  for (int debugFlag : {1, 0}) {
    SCOPED_TRACE(debugFlag);
    // Handles from the previous pass end with the restart, so both terrains are made again below.
    stop();
    start(debugFlag);
    EXPECT_NE(call<int(int, int)>("CreateTerrain", 1, 0), 0);
    int t = call<int(int, int)>("CreateTerrain", 16, 0);
    EXPECT_EQ(call<int(int)>("TerrainSize", t), 16);
    // Unlike most handle checks, this error and the next are expected with the debug flag off too.
    expectError([&] { call<int(int, int)>("CreateTerrain", 100, 0); }, "Illegal terrain size");
    expectError([&] { call<int(RuntimeString*, int)>("LoadTerrain", arg("no_such_map.png"), 0); },
                "Unable to load heightmap image");
    // A terrain of size 16 has 17 grid points along each side, hence the inclusive bounds.
    for (int x = 0; x <= 16; ++x)
      for (int z = 0; z <= 16; ++z)
        call<void(int, int, int, float, int)>("ModifyTerrain", t, x, z, 0.5f, 0);
    // Heights are kept in steps of 1/255.
    EXPECT_NEAR(call<float(int, int, int)>("TerrainHeight", t, 3, 4), 0.5f, 1 / 255.0f);
    call<void(int, float, float, float, int)>("ScaleEntity", t, 1, 100, 1, 0);
    position(t, 0, 7, 0);
    // The stored 0.5 scaled by 100 and moved up 7 gives 57; one height step of 1/255 grows to
    // 100/255. The y of 1000 that is passed in does not affect the result.
    EXPECT_NEAR(call<float(int, float, float, float)>("TerrainY", t, 8, 1000, 8), 57, 100 / 255.0f);
  }
}

TEST_F(EntityKinds, AnimationSequencesFromRecordedKeys) {
  int p = pivot();
  for (int debugFlag : {1, 0}) {
    SCOPED_TRACE(debugFlag);
    // Set directly instead of restarting, which would lose the pivot p.
    debugMode = uint8_t(debugFlag);
    expectError([&] { call<void(int, int, float, int, float)>("Animate", p, 1, 1, 0, 0); },
                "Entity has no animation");
  }
  debugMode = 1;
  EXPECT_EQ(call<int(int)>("AnimSeq", p), -1);
  EXPECT_EQ(call<float(int)>("AnimTime", p), -1.0f);
  // Two poses keyed at consecutive frames, then taken as a sequence.
  call<void(int, int, int, int)>("SetAnimKey", p, 1, 1, 1);
  // A key records the pose at the time of the call, so the move has to come between the two calls.
  position(p, 10, 0, 0);
  call<void(int, int, int, int)>("SetAnimKey", p, 1, 1, 1);
  EXPECT_EQ(call<int(int, int)>("AddAnimSeq", p, 1), 0);
  EXPECT_EQ(call<int(int, int)>("AddAnimSeq", p, 1), 1);
  // New sequences are numbered on from the existing ones: 0 and 1 were added above, so the
  // extracted ones also answer with their own index, here 2.
  EXPECT_EQ(call<int(int, int, int, int)>("ExtractAnimSeq", p, 0, 1, 0), 2);
  EXPECT_EQ(call<int(int, int, int, int)>("ExtractAnimSeq", p, 0, 1, 7), 2); // no sequence 7
  call<void(int, int, float, int, float)>("Animate", p, 3, 0.5f, 1, 0);
  EXPECT_EQ(call<int(int)>("Animating", p), 1);
  EXPECT_EQ(call<int(int)>("AnimLength", p), 1);
  EXPECT_NEAR(entityX(p), 0, 1e-4f);
  call<void(float)>("UpdateWorld", 1);
  // At speed 0.5 one update covers half of the length of 1, so x is halfway between 0 and 10. The
  // second update reaches the end, and the animation stops there.
  EXPECT_NEAR(entityX(p), 5, 1e-4f);
  call<void(float)>("UpdateWorld", 1);
  EXPECT_NEAR(entityX(p), 10, 1e-4f);
  EXPECT_EQ(call<int(int)>("Animating", p), 0);
}

} // namespace
