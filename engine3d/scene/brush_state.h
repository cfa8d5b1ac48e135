// BrushState: the plain record a Brush hands to the Scene to draw with: colour,
// shininess, alpha, frame-buffer blend, effect bits and eight texture layers.
// Brushes are ordered by the bytes of this record, so its fields have no gaps.
#pragma once

#include <cstdint>

class Canvas;

// Effect bits.
enum BrushFX : uint32_t {
  kFxFullBright = 0x1,
  kFxVertexColors = 0x2,
  kFxFlatShaded = 0x4,
  kFxNoFog = 0x8,
  kFxNoCulling = 0x10,
  kFxAlphaTest = 0x2000,
  kFxLevelLighting = 0x4000,
  kFxEmissiveVertexColors = 0x8000,
};

// Frame-buffer blend codes (brushes) and texture blend codes (layers).
enum BlendCode : int32_t { kBlendNone = 0, kBlendAlpha = 1, kBlendMultiply = 2, kBlendAdd = 3 };

inline constexpr int kBrushLayers = 8;

struct TexLayer {
  Canvas* canvas = nullptr;      // frame drawn; null: layer empty
  const float* matrix = nullptr; // the texture's 12-value matrix, null when it has none
  int32_t blend = 0;
  int32_t coords = 0;
};

struct BrushState {
  float red = 1, green = 1, blue = 1;
  float shininess = 0;
  float alpha = 1;
  int32_t blend = 0;
  uint32_t fx = 0;
  TexLayer layers[kBrushLayers];
};

static_assert(sizeof(TexLayer) == 2 * sizeof(void*) + 8, "TexLayer must have no padding");
static_assert(sizeof(BrushState) == 28 + kBrushLayers * sizeof(TexLayer), "BrushState must have no padding");
