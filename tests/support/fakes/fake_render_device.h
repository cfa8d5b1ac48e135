// A recording stand-in for the fixed-function device under a Scene: it keeps
// the render states and, for every draw, which vertices were drawn with which
// world matrix, depth mode and cull mode.
#pragma once

#include <map>
#include <vector>

#include "platform/render/render_device.h"

// Keeps the latest render states, world matrix and lights as they are set, and copies the relevant
// ones into a Draw when drawIndexed arrives. A test therefore sees what was current at each draw,
// even if the scene changes it afterwards. Calls with empty bodies leave no trace.
struct FakeRenderDevice : platform::RenderDevice {
  struct Draw {
    const void* vertices;
    int triangles;
    platform::Matrix4 world;
    uint32_t zEnable, zWrite, cull;
  };
  std::map<platform::RenderState, uint32_t> states;
  std::vector<Draw> draws;
  std::vector<platform::Matrix4> views;
  platform::Matrix4 world = platform::Matrix4::identity();
  std::map<int, platform::LightDesc> lights;
  int clears = 0;

  // Reading a state that was never set gives 0 and also adds it to the map, so after a draw the
  // presence of a key does not prove that setRenderState was called.
  uint32_t state(platform::RenderState s) { return states[s]; }

  bool getCaps(platform::DeviceCaps& caps) override {
    caps.maxSimultaneousTextures = 2;
    return true;
  }
  void setRenderState(platform::RenderState s, uint32_t v) override { states[s] = v; }
  void setStageState(int, platform::StageState, uint32_t) override {}
  void setTexture(int, uint32_t) override {}
  void setTransform(platform::TransformKind kind, int, const platform::Matrix4& m) override {
    // Views accumulate in order, while a new world matrix replaces the last; other kinds are
    // dropped.
    if (kind == platform::TransformKind::view) views.push_back(m);
    if (kind == platform::TransformKind::world) world = m;
  }
  void setViewport(const platform::Viewport&) override {}
  void setMaterial(const platform::Material&) override {}
  void setLight(int slot, const platform::LightDesc& l) override { lights[slot] = l; }
  void lightEnable(int, bool) override {}
  bool setRenderTarget(uint32_t*, int, int, int, bool) override { return true; }
  void loadTarget() override {}
  void beginScene() override {}
  void endScene() override {}
  void clear(uint32_t, uint32_t, float) override { ++clears; }
  void drawIndexed(const void* vertices, int, int, const uint16_t*, int triangleCount) override {
    using S = platform::RenderState;
    // The matrix and states are copied, but the vertices are kept as a pointer, which identifies
    // the buffer and not its contents at the time.
    draws.push_back({vertices, triangleCount, world, state(S::zEnable), state(S::zWriteEnable), state(S::cullMode)});
  }
  uint32_t createTexture() override { return ++textures; }
  void deleteTexture(uint32_t) override {}
  void setTextureLevels(uint32_t, int) override {}
  void setTextureImage(uint32_t, int, int, int, platform::TexelFormat, const void*, int) override {}

  uint32_t textures = 0;
};
