// The graphics drivers of the machine: one per display of the display layer,
// each with its display modes and the depths its 3D device renders, and the
// depth choice of a full-screen mode.
#pragma once

#include <string>
#include <vector>

#include "platform/video/sdl/sdl_display.h"

struct GfxMode {
  int width = 0;
  int height = 0;
  int depth = 0;
};

// Render-depth bits of a 3D device.
enum RenderDepthBits : int { kRenderDepth32 = 0x100, kRenderDepth24 = 0x200, kRenderDepth16 = 0x400 };
// The bit of a display depth; 0 for a depth without one.
int renderDepthBit(int depth);

struct GfxDriver {
  platform::DisplayInfo display;
  std::string name;
  std::vector<GfxMode> modes; // each size at 16, 24 and 32 bits
  int renderDepths = 0;       // render-depth bits; 0 when it has no 3D device

  bool has3D() const { return renderDepths != 0; }
  bool renders(int depth) const { return (renderDepths & renderDepthBit(depth)) != 0; }
  bool hasMode(int width, int height, int depth) const;
  int desktopDepth() const { return display.desktopLayout.bitCount; }
};

// A driver for every display. The 3D layer renders into the stores at every
// depth, so every driver renders 16, 24 and 32 bits.
std::vector<GfxDriver> makeGfxDrivers(const std::vector<platform::DisplayInfo>& displays);

// What the depth choice asks of a full-screen display.
class DisplayModeSetter {
public:
  virtual ~DisplayModeSetter() = default;
  virtual bool setMode(int width, int height, int depth) = 0;
  virtual void restoreMode() = 0;
  // Points for blits, colour fills, source colour keys and wide surfaces in the
  // mode now set, one each.
  virtual int capabilityScore() = 0;
};

// Sets a full-screen mode. A given depth is set as it is; depth 0 with 3D takes
// the deepest the device renders; depth 0 without tries 16, 24 and 32 and keeps
// the first that scores 4, else the best-scoring (the lower on a tie, never one
// scoring 0), restoring every depth it tried and did not keep. The depth set,
// or 0 when none could be.
int setDisplayMode(DisplayModeSetter& setter, int width, int height, int depth, bool want3D,
                   int renderDepths);
