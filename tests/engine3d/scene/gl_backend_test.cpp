// The two offscreen contexts under the 3D device: which one TORVA_GL picks, and
// that frames drawn on either land the same in the target memory, with frames
// of both kinds taking turns on one thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/render/gl/gl_render_device.h"

using namespace platform;

namespace {

TEST(GLBackend, TheSettingChoosesTheContext) {
  struct Row {
    const char* setting;
    GLBackend first;
    bool fallback;
  } rows[] = {{nullptr, GLBackend::egl, true},   {"", GLBackend::egl, true},
              {"egl", GLBackend::egl, false},     {"osmesa", GLBackend::osmesa, false},
              {"vulkan", GLBackend::egl, true}};
  for (const Row& r : rows) {
    const GLBackendChoice c = glBackendChoice(r.setting);
    EXPECT_EQ(c.first, r.first) << (r.setting ? r.setting : "unset");
    EXPECT_EQ(c.fallback, r.fallback) << (r.setting ? r.setting : "unset");
  }
}

// The scene tests run twice, as the run-time chooses (EGL on this machine) and
// with TORVA_GL=osmesa: each run is on the context it means to test.
TEST(GLBackend, TheRunIsOnTheChosenContext) {
  const char* setting = std::getenv("TORVA_GL");
  const GLBackend want = setting && std::strcmp(setting, "osmesa") == 0 ? GLBackend::osmesa : GLBackend::egl;
  auto device = GLRenderDevice::create(24);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->backend(), want) << (setting ? setting : "unset");
}

struct Vertex {
  float x, y, z, nx, ny, nz;
  uint32_t color;
  float u0, v0, u1, v1;
};
static_assert(sizeof(Vertex) == 44);

constexpr int kWidth = 20, kHeight = 12, kPitch = kWidth * 4 + 8; // rows end in padding
constexpr uint32_t kSentinel = 0x5A123456u;

// A target filled with the sentinel, drawn by one frame: cleared blue in the
// viewport (4, 2)-(16, 10), a quad of the colour over its top-left part.
struct Target {
  std::vector<uint8_t> memory = std::vector<uint8_t>(size_t(kPitch) * kHeight);
  Target() {
    for (size_t i = 0; i < memory.size(); i += 4) std::memcpy(&memory[i], &kSentinel, 4);
  }
  uint32_t at(int x, int y) const {
    uint32_t p;
    std::memcpy(&p, &memory[size_t(y) * kPitch + size_t(x) * 4], 4);
    return p;
  }
  uint32_t padding(int y) const {
    uint32_t p;
    std::memcpy(&p, &memory[size_t(y) * kPitch + kWidth * 4], 4);
    return p;
  }
};

// With whole, the viewport is the whole target and its pixels are not taken in
// first (a frame that clears everything, as the Scene draws most frames).
void drawFrame(GLRenderDevice& device, Target& target, uint32_t color, bool writeAlpha, bool whole = false) {
  ASSERT_TRUE(device.setRenderTarget(reinterpret_cast<uint32_t*>(target.memory.data()), kWidth, kHeight, kPitch,
                                     writeAlpha));
  device.setRenderState(RenderState::lighting, 0);
  device.setRenderState(RenderState::cullMode, stateValue(CullMode::none));
  device.setTransform(TransformKind::world, 0, Matrix4::identity());
  device.setTransform(TransformKind::view, 0, Matrix4::identity());
  device.setTransform(TransformKind::projection, 0, Matrix4::identity());
  Viewport v;
  v.x = 4, v.y = 2, v.width = 12, v.height = 8;
  if (whole) v.x = 0, v.y = 0, v.width = kWidth, v.height = kHeight;
  device.setViewport(v);
  if (!whole) device.loadTarget();
  device.beginScene();
  device.clear(kClearTarget | kClearZBuffer, 0xFF0000FFu, 1);
  // Outer edges past the viewport, inner ones across pixel middles (x 10.5, y 6.5).
  const float x0 = -2, x1 = 1.0f / 12, y0 = -1.0f / 8, y1 = 2;
  const Vertex quad[4] = {{x0, y1, 0.5f, 0, 0, -1, color, 0, 0, 0, 0},
                          {x1, y1, 0.5f, 0, 0, -1, color, 0, 0, 0, 0},
                          {x1, y0, 0.5f, 0, 0, -1, color, 0, 0, 0, 0},
                          {x0, y0, 0.5f, 0, 0, -1, color, 0, 0, 0, 0}};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  device.drawIndexed(quad, 0, 4, indices, 2);
  device.endScene();
}

TEST(GLBackend, BothContextsDrawTheSameFrameInTurns) {
  auto egl = GLRenderDevice::create(16, GLBackend::egl);
  auto osmesa = GLRenderDevice::create(16, GLBackend::osmesa);
  ASSERT_NE(egl, nullptr) << "EGL (libegl-mesa0) gives no context";
  ASSERT_NE(osmesa, nullptr);
  EXPECT_EQ(egl->backend(), GLBackend::egl);
  EXPECT_EQ(osmesa->backend(), GLBackend::osmesa);
  EXPECT_FALSE(egl->renderer().empty());

  struct Turn {
    GLRenderDevice* device;
    uint32_t color;
    bool writeAlpha;
  } turns[] = {{egl.get(), 0xFFFF0000u, true},     {osmesa.get(), 0xFFFF0000u, true},
               {egl.get(), 0xFF00FF00u, false},    {osmesa.get(), 0xFF00FF00u, false},
               {egl.get(), 0xFFFFFF00u, true}};
  for (const Turn& t : turns) {
    const char* name = t.device == egl.get() ? "EGL" : "OSMesa";
    SCOPED_TRACE(testing::Message() << name << " colour " << std::hex << t.color << " writeAlpha " << t.writeAlpha);
    Target target;
    drawFrame(*t.device, target, t.color, t.writeAlpha);
    const uint32_t alpha = t.writeAlpha ? 0xFF000000u : (kSentinel & 0xFF000000u);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool inViewport = x >= 4 && x < 16 && y >= 2 && y < 10;
        const bool inQuad = x >= 4 && x <= 10 && y >= 2 && y <= 6;
        const uint32_t want = !inViewport ? kSentinel : alpha | ((inQuad ? t.color : 0xFF0000FFu) & 0xFFFFFF);
        ASSERT_EQ(target.at(x, y), want) << "pixel " << x << ", " << y;
      }
      ASSERT_EQ(target.padding(y), kSentinel) << "row " << y;
    }
  }
  // A whole frame without writeAlpha leaves every fourth byte as it was.
  for (GLRenderDevice* device : {egl.get(), osmesa.get(), egl.get()}) {
    SCOPED_TRACE(device == egl.get() ? "EGL, whole frame" : "OSMesa, whole frame");
    Target target;
    drawFrame(*device, target, 0xFFFF0000u, false, true);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) ASSERT_EQ(target.at(x, y) >> 24, kSentinel >> 24) << "pixel " << x << ", " << y;
    EXPECT_EQ(target.at(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(target.at(kWidth - 1, kHeight - 1) & 0xFFFFFF, 0x0000FFu);
  }
}

} // namespace
