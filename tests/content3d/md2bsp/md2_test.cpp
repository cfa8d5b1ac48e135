// MD2 models on files written here: reading, welding and axis order, damaged
// files, playback modes and blends, drawing into the shared mesh, and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "content3d/md2/md2_model.h"
#include "content3d/md2/md2_normals.h"
#include "engine3d/scene/device_mesh.h"
#include "tests/engine3d/world/geom_expect.h"
#include "tests/content3d/md2bsp/md2_writer.h"
#include "tests/content3d/md2bsp/md2bsp_fixture.h"

namespace {

class MD2Files : public ContentFixture {
protected:
  std::unique_ptr<MD2Model> load(const MD2Writer& w) { return loadBytes(w.bytes()); }
  std::unique_ptr<MD2Model> loadBytes(const std::vector<uint8_t>& bytes) {
    writeBytes(path("model.md2"), bytes);
    return loadMD2(path("model.md2"));
  }
};

TEST_F(MD2Files, WeldsCornersAndReadsFramesInModelAxes) {
  auto m = load(shapeModel(3));
  ASSERT_TRUE(m);
  const MD2Data& d = m->getData();
  EXPECT_EQ(d.frameCount(), 3);
  EXPECT_EQ(d.triangleCount(), 2);
  ASSERT_EQ(d.vertexCount(), 5);
  // Texture coordinates in skin units, in the order corners first use them.
  const float expectUV[5][2] = {{0, 0}, {0.5f, 0.25f}, {1, 0}, {0, 1}, {0.5f, 0.25f}};
  for (int v = 0; v < 5; ++v) {
    EXPECT_FLOAT_EQ(d.texCoords()[size_t(v)].u, expectUV[v][0]);
    EXPECT_FLOAT_EQ(d.texCoords()[size_t(v)].v, expectUV[v][1]);
  }
  // One position with two coordinates: two vertices, equal in every frame.
  for (const MD2Frame& f : d.frames()) EXPECT_EQ(f.position(0), f.position(3));
  // File (x, y, z) is model (y, z, x): frame 2 moved by (2, 4, 6), vertex 1 at file x = 10.
  EXPECT_EQ(d.frames()[2].position(1), Vector(4, 6, 12));
  EXPECT_EQ(d.frames()[2].translate, Vector(4, 6, 2));
  EXPECT_EQ(d.frames()[0].normal(1), md2Normal(80));
  EXPECT_EQ(md2Normal(80), Vector(0, -0.850651f, -0.525731f));
  EXPECT_EQ(md2FileNormal(0), Vector(-0.525731f, 0, 0.850651f));
  EXPECT_EQ(md2FileNormal(161), Vector(-0.688191f, -0.587785f, -0.425325f));
  // The box covers every frame.
  EXPECT_EQ(d.getBox().min, Vector(0, 0, 0));
  EXPECT_EQ(d.getBox().max, Vector(14, 16, 12));
  // Triangles go into the mesh once, corners 0, 2, 1.
  ASSERT_NE(d.getMesh(), nullptr);
  const uint16_t* idx = d.getMesh()->indices();
  EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 2, 1, 3, 4, 2}));
}

TEST_F(MD2Files, DamagedFilesGiveNoModel) {
  using Bytes = std::vector<uint8_t>;
  const Bytes good = shapeModel(2).bytes();
  auto with = [&](size_t offset, int32_t value) {
    Bytes b = good;
    putInt(b, offset, value);
    return b;
  };
  auto model = [](const std::function<void(MD2Writer&)>& change) {
    MD2Writer w = shapeModel(2);
    change(w);
    return w.bytes();
  };
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"header of 60 bytes", Bytes(good.begin(), good.begin() + 60)},
      {"version 6", model([](MD2Writer& w) { w.version = 6; })},
      {"other magic", model([](MD2Writer& w) { w.magic = 0x32504449 + 1; })},
      {"no frames", model([](MD2Writer& w) { w.frames.clear(); })},
      {"skin width 0", model([](MD2Writer& w) { w.skinWidth = 0; })},
      {"coordinates past the end", with(MD2Writer::kTexCoordsOffset, int32_t(good.size()) - 4)},
      {"negative coordinate count", with(MD2Writer::kTexCoordCount, -1)},
      {"triangles past the end", with(MD2Writer::kTriangleCount, 1000)},
      {"frames past the end", with(MD2Writer::kFrameCount, 3)},
      {"huge frame count", with(MD2Writer::kFrameCount, 0x7FFFFFFF)},
      {"huge position count", with(MD2Writer::kPositionCount, 0x40000000)},
      {"negative frames offset", with(MD2Writer::kFramesOffset, -40)},
      {"position index past the list", model([](MD2Writer& w) { w.triangles[1][2] = 4; })},
      {"coordinate index past the list", model([](MD2Writer& w) { w.triangles[0][5] = 4; })},
      {"normal index 162", model([](MD2Writer& w) { w.frames[1].vertices[2][3] = 162; })},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(loadBytes(c.bytes)) << c.what;
    EXPECT_FALSE(MD2Data(path("model.md2")).isLoaded()) << c.what;
  }
  EXPECT_FALSE(loadMD2(path("missing.md2")));
  EXPECT_FALSE(loadMD2(dir.string()));
  EXPECT_EQ(device->meshCount(), 0u);
}

TEST_F(MD2Files, OneFrameLoadsAndDrawsThatFrame) {
  auto m = load(shapeModel(1));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->getData().frameCount(), 1);
  m->startAnimation(0, 9999, MD2Model::kLoop, 1, 0);
  EXPECT_FALSE(m->isAnimating()); // a range of one frame does not run
  m->animate(1);
  m->setLocalPosition({-5, -5, 20});
  m->beginRender(1);
  m->prepareRender({0, 0, 0});
  m->render(passFrom({0, 0, 0}));
  EXPECT_FALSE(m->queueEmpty(Model::kOpaque));
  const DeviceVertex& v = m->getData().getMesh()->vertices()[1];
  EXPECT_EQ(Vector(v.x, v.y, v.z), Vector(0, 0, 10));
  EXPECT_EQ(v.color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(v.u0, 0.5f);
  EXPECT_FLOAT_EQ(v.v0, 0.25f);
}

// Playback on a model of 30 frames.
class MD2Playback : public MD2Files {
protected:
  void SetUp() override {
    MD2Files::SetUp();
    model = load(shapeModel(30));
    ASSERT_TRUE(model);
  }
  void steps(int n, float elapsed) {
    for (int i = 0; i < n; ++i) model->animate(elapsed);
  }
  std::unique_ptr<MD2Model> model;
};

TEST_F(MD2Playback, ModesStepWrapBounceAndStop) {
  const struct Case {
    const char* what;
    int first, last, mode;
    float speed;
    int updates;
    float elapsed;
    float time;
    int frameA, frameB, mode_after;
    float speedAfter;
  } cases[] = {
      {"frames given in reverse", 20, 10, 1, 1, 1, 2.5f, 12.5f, 12, 13, 1, 1},
      {"9999 is the last frame", 25, 9999, 3, 1, 2, 2, 29, 29, 29, 0, 1},
      {"loop backwards wraps below first", 2, 6, 1, -1, 1, 0.5f, 5.5f, 5, 2, 1, -1},
      {"loop shows last - 1 into first", 2, 6, 1, 1, 1, 3.5f, 5.5f, 5, 2, 1, 1},
      {"loop past last", 2, 6, 1, 1, 1, 4.25f, 2.25f, 2, 3, 1, 1},
      {"ping-pong bounces off last", 0, 4, 2, 1, 1, 4.25f, 3.75f, 3, 4, 2, -1},
      {"ping-pong backwards starts at last", 0, 4, 2, -1, 1, 4.5f, 0.5f, 0, 1, 2, 1},
      {"one-shot stops on the end frame", 3, 7, 3, 1, 3, 2, 7, 7, 7, 0, 1},
      {"one-shot backwards stops on first", 3, 7, 3, -2, 1, 5, 3, 3, 4, 0, -2},
      {"loop step longer than the range", 0, 4, 1, 1, 1, 10.5f, 2.5f, 2, 3, 1, 1},
      {"ping-pong step longer than the range", 0, 1, 2, 2.5f, 1, 1, 0.5f, 0, 1, 2, 2.5f},
      {"frames clamped to the file", -5, 100, 1, 1, 1, 28.5f, 28.5f, 28, 0, 1, 1},
  };
  for (const Case& c : cases) {
    model->startAnimation(c.first, c.last, c.mode, c.speed, 0);
    steps(c.updates, c.elapsed);
    EXPECT_FLOAT_EQ(model->getTime(), c.time) << c.what;
    EXPECT_EQ(model->getFrameA(), c.frameA) << c.what;
    EXPECT_EQ(model->getFrameB(), c.frameB) << c.what;
    EXPECT_EQ(model->getMode(), c.mode_after) << c.what;
    EXPECT_EQ(model->isAnimating(), c.mode_after != 0) << c.what;
    EXPECT_FLOAT_EQ(model->getSpeed(), c.speedAfter) << c.what;
  }
}

TEST_F(MD2Playback, OneShotEndsExactlyOnTheLastFrame) {
  model->startAnimation(27, 9999, MD2Model::kOneShot, 1, 0);
  steps(5, 1);
  EXPECT_FALSE(model->isAnimating());
  Vector p, n;
  model->pose(1, p, n);
  EXPECT_EQ(p, model->getData().frames()[29].position(1));
  EXPECT_EQ(n, md2Normal(80));
}

TEST_F(MD2Playback, BlendRunsPerUpdateThenTheAnimationAdvances) {
  model->startAnimation(4, 8, MD2Model::kLoop, 1, 0);
  steps(1, 0.5f); // frames 4 and 5 at 0.5
  Vector shown, n;
  model->pose(0, shown, n);
  EXPECT_EQ(shown, Vector(9, 13.5f, 4.5f));

  model->startAnimation(20, 25, MD2Model::kLoop, 1, 10);
  EXPECT_TRUE(model->getMode() & MD2Model::kTransition);
  for (int i = 1; i <= 9; ++i) {
    model->animate(i % 2 ? 5.0f : 0.01f); // the elapsed time does not matter
    EXPECT_NEAR(model->getTransitionProgress(), 0.1f * float(i), 1e-5f);
    EXPECT_FLOAT_EQ(model->getTime(), 20); // not advancing yet
  }
  // Halfway from the pose shown to frame 20.
  model->pose(0, shown, n);
  const Vector target = model->getData().frames()[20].position(0);
  EXPECT_VEC_NEAR(shown, Vector(9, 13.5f, 4.5f).add(target.sub({9, 13.5f, 4.5f}).scaled(0.9f)), 1e-4f);
  model->animate(0.5f);
  EXPECT_EQ(model->getMode(), MD2Model::kLoop);
  EXPECT_FLOAT_EQ(model->getTime(), 20.5f); // the update that ends the blend advances

  // A blend into a stopped pose still animates until it ends.
  model->startAnimation(10, 12, MD2Model::kLoop, 0, 2);
  EXPECT_EQ(model->getMode(), MD2Model::kTransition);
  EXPECT_TRUE(model->isAnimating());
  steps(1, 1);
  EXPECT_TRUE(model->isAnimating());
  steps(1, 1);
  EXPECT_FALSE(model->isAnimating());
  EXPECT_FLOAT_EQ(model->getTime(), 10);
  model->pose(0, shown, n);
  EXPECT_EQ(shown, model->getData().frames()[10].position(0));
}

TEST_F(MD2Playback, NewBlendMidBlendStartsFromThePoseShown) {
  model->startAnimation(0, 29, MD2Model::kLoop, 0, 0); // shows frame 0
  model->startAnimation(10, 20, MD2Model::kLoop, 1, 4);
  steps(2, 1); // halfway from frame 0 to frame 10
  Vector before, after, n;
  model->pose(2, before, n);
  model->startAnimation(5, 6, MD2Model::kOneShot, 1, 4);
  EXPECT_FLOAT_EQ(model->getTransitionProgress(), 0);
  model->pose(2, after, n);
  EXPECT_VEC_NEAR(after, before, 1e-5f);
  // A program's own transition bit does not start a blend.
  model->startAnimation(5, 6, MD2Model::kLoop | MD2Model::kTransition, 1, 0);
  EXPECT_EQ(model->getMode(), MD2Model::kLoop);
}

TEST_F(MD2Playback, DrawsTheInterpolatedPoseOnlyWhenTheBoxIsSeen) {
  model->startAnimation(1, 3, MD2Model::kLoop, 1, 0);
  steps(1, 0.5f);
  DeviceMesh* mesh = model->getData().getMesh();
  const int written = mesh->modified;

  model->setLocalPosition({0, 0, -100}); // behind the camera
  model->beginRender(1);
  model->prepareRender({0, 0, 0});
  model->render(passFrom({0, 0, 0}));
  EXPECT_TRUE(model->queueEmpty(Model::kOpaque));
  EXPECT_EQ(int(mesh->modified), written);

  model->setLocalPosition({0, 0, 100});
  model->beginRender(1);
  model->render(passFrom({0, 0, 0}));
  EXPECT_FALSE(model->queueEmpty(Model::kOpaque));
  EXPECT_EQ(int(mesh->modified), written + 1);
  const DeviceVertex& v = mesh->vertices()[0];
  EXPECT_EQ(Vector(v.x, v.y, v.z), Vector(3, 4.5f, 1.5f)); // between frames 1 and 2
  const Vector n = md2Normal(0); // both frames
  EXPECT_VEC_NEAR(Vector(v.nx, v.ny, v.nz), n, 1e-6f);
}

TEST_F(MD2Playback, CopiesShareTheDataWithPlaybackOfTheirOwn) {
  model->startAnimation(3, 9, MD2Model::kLoop, 1, 0);
  steps(1, 1);
  std::unique_ptr<Entity> copy(model->clone());
  MD2Model* m2 = copy->asModel()->asMD2Model();
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(&m2->getData(), &model->getData());
  EXPECT_EQ(model->dataUseCount(), 2);
  EXPECT_EQ(m2->getMode(), 0);
  EXPECT_EQ(m2->getTime(), 0);
  model.reset();
  EXPECT_EQ(m2->dataUseCount(), 1);
  EXPECT_NE(m2->getData().getMesh(), nullptr);
  EXPECT_EQ(device->meshCount(), 1u);
  copy.reset();
  EXPECT_EQ(device->meshCount(), 0u);
}

} // namespace

// The box is the box of every vertex of every frame, whichever way each
// frame's scales point and whatever the packed values.
TEST_F(MD2Files, BoxCoversEveryVertexOfEveryFrame) {
  MD2Writer w = shapeModel(0);
  const float scales[][3] = {{0.5f, -1.25f, 2}, {-0.3f, 0.7f, -0.1f}, {1, 1, 1}, {-2, -2, 0}};
  for (int f = 0; f < 4; ++f) {
    MD2Writer::Frame frame;
    for (int k = 0; k < 3; ++k) frame.scale[k] = scales[f][k], frame.translate[k] = float(7 * f - 9 * k);
    frame.vertices = {{uint8_t(13 * f), 255, 3, 0}, {200, uint8_t(40 + f), 0, 1}, {7, 9, 250, 2}, {0, 128, 77, 3}};
    w.frames.push_back(frame);
  }
  auto m = load(w);
  ASSERT_TRUE(m);
  const MD2Data& d = m->getData();
  Box want;
  for (const MD2Frame& f : d.frames())
    for (int v = 0; v < d.vertexCount(); ++v) want.update(f.position(v));
  EXPECT_EQ(d.getBox().min, want.min);
  EXPECT_EQ(d.getBox().max, want.max);
}

namespace {

// Frames unpacked straight from the file: welded vertex v of frame f is the
// file vertex its first corner names, file (x, y, z) to model (y, z, x).
struct UnpackedModel {
  std::vector<std::vector<Vector>> positions, normals;
  Box box;
};

UnpackedModel unpack(const std::vector<uint8_t>& bytes) {
  int32_t h[17];
  std::memcpy(h, bytes.data(), sizeof h);
  const int32_t positions = h[6], triangles = h[8], frames = h[10], trianglesAt = h[13], framesAt = h[14];
  std::vector<uint32_t> keys; // (position, coordinate) in first-use order
  for (int c = 0; c < triangles * 3; ++c) {
    uint16_t p, st;
    std::memcpy(&p, &bytes[size_t(trianglesAt + (c / 3) * 12 + (c % 3) * 2)], 2);
    std::memcpy(&st, &bytes[size_t(trianglesAt + (c / 3) * 12 + 6 + (c % 3) * 2)], 2);
    if (std::find(keys.begin(), keys.end(), uint32_t(p) << 16 | st) == keys.end()) keys.push_back(uint32_t(p) << 16 | st);
  }
  UnpackedModel out;
  for (int f = 0; f < frames; ++f) {
    const uint8_t* rec = &bytes[size_t(framesAt + f * (40 + positions * 4))];
    float s[3], t[3];
    std::memcpy(s, rec, 12), std::memcpy(t, rec + 12, 12);
    out.positions.emplace_back(), out.normals.emplace_back();
    for (uint32_t key : keys) {
      const uint8_t* v = rec + 40 + (key >> 16) * 4;
      const Vector p{float(v[1]) * s[1] + t[1], float(v[2]) * s[2] + t[2], float(v[0]) * s[0] + t[0]};
      out.positions.back().push_back(p);
      out.normals.back().push_back(md2Normal(v[3]));
      out.box.update(p);
    }
  }
  return out;
}

} // namespace

// The frames the model keeps packed give, vertex by vertex, what unpacking the
// file gives, and the box of them all; on models whose file vertices are all
// used (read in one run, in runs of four and a rest) and on models with unused
// ones (whose values count for nothing, not even a normal past the table).
TEST_F(MD2Files, FramesUnpackAsTheFileGivesThem) {
  auto model = [](int frames, const std::function<void(MD2Writer&)>& change) {
    MD2Writer w = shapeModel(frames);
    change(w);
    return w.bytes();
  };
  // Seven file vertices, all used, with scales of both signs.
  auto seven = [](MD2Writer& w) {
    w.triangles.push_back({4, 5, 6, 1, 2, 3});
    for (size_t f = 0; f < w.frames.size(); ++f) {
      MD2Writer::Frame& frame = w.frames[f];
      frame.scale[0] = -0.75f, frame.scale[2] = 1.5f;
      frame.vertices.push_back({uint8_t(250 - f), 3, 200, 161});
      frame.vertices.push_back({17, uint8_t(255 - 2 * f), 0, 0});
      frame.vertices.push_back({99, 100, uint8_t(f), 42});
    }
  };
  // A fifth file vertex no triangle uses, far out and with no normal.
  auto unused = [](MD2Writer& w) {
    for (MD2Writer::Frame& frame : w.frames) frame.vertices.push_back({255, 255, 255, 200});
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"four used", model(3, [](MD2Writer&) {})},
      {"seven used", model(5, seven)},
      {"one unused", model(3, unused)},
  };
  const char* installed = "/usr/share/assimp/models/MD2/faerie.md2";
  if (std::ifstream in{installed, std::ios::binary})
    cases.push_back({installed, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = loadBytes(c.bytes);
    ASSERT_TRUE(m);
    const MD2Data& d = m->getData();
    const UnpackedModel want = unpack(c.bytes);
    ASSERT_EQ(d.frames().size(), want.positions.size());
    for (size_t f = 0; f < want.positions.size(); ++f) {
      ASSERT_EQ(size_t(d.vertexCount()), want.positions[f].size());
      for (int v = 0; v < d.vertexCount(); ++v) {
        ASSERT_EQ(d.frames()[f].position(v), want.positions[f][size_t(v)]) << "frame " << f << " vertex " << v;
        ASSERT_EQ(d.frames()[f].normal(v), want.normals[f][size_t(v)]) << "frame " << f << " vertex " << v;
      }
    }
    EXPECT_EQ(d.getBox().min, want.box.min);
    EXPECT_EQ(d.getBox().max, want.box.max);
  }
  // A used vertex past the normal table is refused, whichever way it is read.
  EXPECT_FALSE(loadBytes(model(5, [&](MD2Writer& w) { seven(w), w.frames[4].vertices[6][3] = 162; })));
  EXPECT_FALSE(loadBytes(model(3, [&](MD2Writer& w) { unused(w), w.frames[2].vertices[3][3] = 170; })));
}
