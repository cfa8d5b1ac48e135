// The graphics device's format choices for the 3D layer: the four texture
// formats that canvas flags select, the z-buffer depth, and the fitting of a
// texture's size to the device's rules.
#pragma once

#include <vector>

#include "platform/video/display.h"
#include "platform/video/pixel_layout.h"

// One enumerated texture format with its bit counts.
struct TextureFormat {
  platform::PixelLayout format;
  int bits = 0;
  int alphaBits = 0;
  int colorBits = 0;
};

TextureFormat describeTextureFormat(const platform::PixelLayout& layout);

struct TextureFormatChoice {
  platform::PixelLayout color;      // canvas flag 0x1
  platform::PixelLayout alpha;      // 0x2
  platform::PixelLayout colorAlpha; // 0x1 and 0x2
  platform::PixelLayout masked;     // 0x4: colour with at least one alpha bit
};

// False when any of the four cannot be chosen (or the display is deeper than 32).
bool chooseTextureFormats(const std::vector<TextureFormat>& formats, int displayDepth,
                          TextureFormatChoice& choice);

// The z-buffer depth for a display depth: equal to it if offered, else the
// deepest offered below it; 0 when none is.
int chooseZBufferDepth(const std::vector<int>& depths, int displayDepth);

void fitTextureSize(int& width, int& height, const platform::TextureCaps& caps);
