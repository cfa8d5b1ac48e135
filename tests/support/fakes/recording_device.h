// The tests' render device: it only records. Every state call is counted, the
// current states and transforms are kept (every view set, in order), and each
// draw takes a snapshot of what it would draw with: its vertices, world matrix
// and states.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/render/render_device.h"

// Holds the device state in plain public fields: the setters overwrite the current values and bump
// counters, and drawIndexed copies the values into a RecordedDraw. Since each record is a copy,
// later state changes leave earlier draws as they were. Tests set caps and capsFail before the
// code under test asks for them, then read the fields and draws directly.
struct RecordedDraw {
  const void* vertices = nullptr;
  int firstVertex = 0, vertexCount = 0, triangleCount = 0;
  platform::Matrix4 world;
  uint32_t zEnable = 0, zWrite = 0, cull = 0; // 0 when never set
  std::map<platform::RenderState, uint32_t> states;
  uint32_t colorOp[platform::kMaxStages] = {}, alphaOp[platform::kMaxStages] = {};
  uint32_t texture[platform::kMaxStages] = {};
};

class RecordingDevice : public platform::RenderDevice {
public:
  platform::DeviceCaps caps;
  bool capsFail = false;
  int stateCalls = 0, stageCalls = 0;
  std::map<platform::RenderState, uint32_t> states;
  // Indexed straight from the call's arguments, as are the other per-stage and per-light arrays,
  // so stages must be below kMaxStages and light slots below kMaxLights.
  uint32_t stage[platform::kMaxStages][int(platform::StageState::count)] = {};
  uint32_t textures[platform::kMaxStages] = {};
  platform::Matrix4 world = platform::Matrix4::identity(), view, projection,
                    textureMatrix[platform::kMaxStages];
  std::vector<platform::Matrix4> views; // every view set
  platform::Viewport viewport;
  platform::Material material;
  int materialCalls = 0;
  platform::LightDesc lights[platform::kMaxLights];
  bool lightOn[platform::kMaxLights] = {};
  int setLightCalls = 0;
  std::vector<RecordedDraw> draws;
  // Starts at 1 and is never reused after a delete, so 0 in a texture slot is not an id from
  // createTexture.
  int nextTexture = 1;
  std::map<uint32_t, int> uploads; // texture -> level-0 uploads
  int loadTargetCalls = 0, clears = 0;
  uint32_t lastClearFlags = 0, lastClearColor = 0;

  uint32_t state(platform::RenderState s) const {
    auto it = states.find(s);
    // The marker tells a state that was never set apart from one set to 0; setState gives 0 for
    // both. Neither lookup adds an entry to the map.
    return it == states.end() ? 0xDEADBEEFu : it->second;
  }
  uint32_t stageState(int s, platform::StageState st) const { return stage[s][int(st)]; }
  // A state as set, 0 when it never was.
  uint32_t setState(platform::RenderState s) const {
    auto it = states.find(s);
    return it == states.end() ? 0 : it->second;
  }

  bool getCaps(platform::DeviceCaps& c) override {
    // The caps are filled in even when the call reports failure.
    c = caps;
    return !capsFail;
  }
  // Setting a value that is already current still counts, which lets a test notice redundant
  // calls.
  void setRenderState(platform::RenderState s, uint32_t v) override { ++stateCalls, states[s] = v; }
  void setStageState(int s, platform::StageState st, uint32_t v) override {
    ++stageCalls;
    stage[s][int(st)] = v;
  }
  void setTexture(int s, uint32_t t) override { textures[s] = t; }
  void setTransform(platform::TransformKind k, int s, const platform::Matrix4& m) override {
    switch (k) {
    case platform::TransformKind::world: world = m; break;
    // The last view is kept for direct comparison, and the list shows how many were set and in
    // which order.
    case platform::TransformKind::view:
      view = m;
      views.push_back(m);
      break;
    case platform::TransformKind::projection: projection = m; break;
    // The one kind that uses the stage number; the others ignore it.
    case platform::TransformKind::texture0: textureMatrix[s] = m; break;
    }
  }
  void setViewport(const platform::Viewport& v) override { viewport = v; }
  void setMaterial(const platform::Material& m) override { material = m, ++materialCalls; }
  void setLight(int slot, const platform::LightDesc& l) override { lights[slot] = l, ++setLightCalls; }
  void lightEnable(int slot, bool on) override { lightOn[slot] = on; }
  bool setRenderTarget(uint32_t*, int, int, int, bool) override { return true; }
  void loadTarget() override { ++loadTargetCalls; }
  void beginScene() override {}
  void endScene() override {}
  void clear(uint32_t flags, uint32_t color, float) override {
    ++clears, lastClearFlags = flags, lastClearColor = color;
  }
  void drawIndexed(const void* vertices, int first, int count, const uint16_t*, int tris) override {
    RecordedDraw d;
    d.vertices = vertices;
    d.firstVertex = first, d.vertexCount = count, d.triangleCount = tris;
    d.world = world;
    d.states = states;
    // Taken through setState, so a state nobody set is recorded as 0 and not as the marker that
    // state returns. The full map in d.states still shows whether it was set.
    d.zEnable = setState(platform::RenderState::zEnable);
    d.zWrite = setState(platform::RenderState::zWriteEnable);
    d.cull = setState(platform::RenderState::cullMode);
    for (int s = 0; s < platform::kMaxStages; ++s) {
      d.colorOp[s] = stageState(s, platform::StageState::colorOp);
      d.alphaOp[s] = stageState(s, platform::StageState::alphaOp);
      d.texture[s] = textures[s];
    }
    draws.push_back(d);
  }
  uint32_t createTexture() override { return uint32_t(nextTexture++); }
  // Forgets the upload count along with the texture, so the map holds entries just for textures
  // uploaded and not yet deleted.
  void deleteTexture(uint32_t t) override { uploads.erase(t); }
  void setTextureLevels(uint32_t, int) override {}
  void setTextureImage(uint32_t t, int level, int, int, platform::TexelFormat, const void*, int) override {
    // Counts images, not mip levels: uploading levels 0, 1 and 2 once adds 1.
    if (level == 0) ++uploads[t];
  }
};
