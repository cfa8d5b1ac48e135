// The presenting half of the display, for the graphics module: one display at
// a time, opened on a graphics driver of the platform runtime, which holds it
// until it is closed (or the runtime goes).
#pragma once

#include "runtime/core/platform_runtime.h"

class GraphicsDevice;

// modeFlags: 1 windowed, 2 scaled window (with 1), 4 able to carry a 3D device.
// Null when a display is open already or the mode cannot be set.
GraphicsDevice* openGraphics(PlatformRuntime& platform, int width, int height, int depth, int driver,
                             int modeFlags);
// Closes the open display; any other device is ignored.
void closeGraphics(PlatformRuntime& platform, GraphicsDevice* device);
// Presents the back buffer (after the vertical blank with vwait).
void flip(PlatformRuntime& platform, bool vwait);
