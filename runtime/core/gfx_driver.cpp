// Graphics drivers over the display layer's displays, and the depth choice.
#include "runtime/core/gfx_driver.h"

namespace {
constexpr int kModeDepths[] = {16, 24, 32};
constexpr int kFullScore = 4;
} // namespace

int renderDepthBit(int depth) {
  switch (depth) {
  case 16: return kRenderDepth16;
  case 24: return kRenderDepth24;
  case 32: return kRenderDepth32;
  default: return 0;
  }
}

bool GfxDriver::hasMode(int width, int height, int depth) const {
  for (const GfxMode& m : modes)
    if (m.width == width && m.height == height && m.depth == depth) return true;
  return false;
}

std::vector<GfxDriver> makeGfxDrivers(const std::vector<platform::DisplayInfo>& displays) {
  std::vector<GfxDriver> drivers;
  for (const platform::DisplayInfo& d : displays) {
    GfxDriver g;
    g.display = d;
    g.name = d.name;
    // Each size is listed once per depth, so two sizes give six modes.
    for (const platform::ModeSize& s : d.sizes)
      for (int depth : kModeDepths) g.modes.push_back({s.width, s.height, depth});
    g.renderDepths = kRenderDepth16 | kRenderDepth24 | kRenderDepth32;
    drivers.push_back(std::move(g));
  }
  return drivers;
}

int setDisplayMode(DisplayModeSetter& setter, int width, int height, int depth, bool want3D,
                   int renderDepths) {
  // An explicit depth is tried alone, with no fallback; 0 reports failure.
  if (depth != 0) return setter.setMode(width, height, depth) ? depth : 0;
  if (want3D) {
    // For 3D the deepest depth in the mask gets the single attempt; if it fails, shallower ones
    // are not tried.
    int d = (renderDepths & kRenderDepth32)   ? 32
            : (renderDepths & kRenderDepth24) ? 24
            : (renderDepths & kRenderDepth16) ? 16
                                              : 0;
    return d && setter.setMode(width, height, d) ? d : 0;
  }
  int chosen = 0, best = 0;
  for (int d : kModeDepths) {
    if (!setter.setMode(width, height, d)) continue;
    const int score = setter.capabilityScore();
    // A full score returns at once, leaving this mode set.
    if (score == kFullScore) return d;
    // A tie keeps the shallower depth, and a score of 0 is never chosen: scores 2, 3, 3 for 16,
    // 24, 32 choose 24.
    if (score > best) {
      best = score;
      chosen = d;
    }
    setter.restoreMode();
  }
  // The winner's trial was undone in the loop, so its mode must be set again, which can still fail
  // and give 0.
  return chosen && setter.setMode(width, height, chosen) ? chosen : 0;
}
