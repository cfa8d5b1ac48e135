// The 2D graphics command module's shared state: the open graphics device, which
// the 3D engine and the content loaders read too, and the drawing state that the
// module's command files (modes, buffers and drawing; images; the console) share.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/thunk.h"

class Canvas;
class Font;
class GraphicsDevice;

// The open device; null only while no display is open.
extern GraphicsDevice* activeGraphicsDevice;

struct GfxModeEntry {
  int width = 0;
  int height = 0;
  int depth = 0;
  int is3D = 0;
};

struct GraphicsModuleState {
  Canvas* currentBuffer = nullptr; // target of every drawing command without a buffer
  uint32_t currentColor = 0xFFFFFFFFu;
  uint32_t currentClsColor = 0;
  Font* currentFont = nullptr;
  bool graphicsSet = false;        // Graphics or Graphics3D set a mode since EndGraphics
  int gfxDriverIndex = 0;          // 0-based
  std::vector<GfxModeEntry> gfxModeList;
  bool autoMidHandle = false;
  bool tformFilter = true;
  Canvas* consoleCanvas = nullptr;
  int cursorX = 0;
  int cursorY = 0;
};

extern GraphicsModuleState graphicsState;

// The 3D module's world: made after Graphics3D has set its mode and freed before
// every display change. Set by the 3D module while it exists; null means none.
struct World3DHooks {
  void (*create)() = nullptr;
  void (*destroy)() = nullptr;
};
extern World3DHooks world3DHooks;

// Selects a buffer of the open device and resets its drawing state (origin,
// viewport, colours, font) and the console cursor.
void setBuffer(Canvas* buffer);
// The canvas a buffer handle names: any canvas of the open device. Null when it
// names none, after "Buffer does not exist" while the debug flag is set.
Canvas* checkBuffer(int handle);
// Frees the 3D world, every image and the console canvas before a display change.
void graphicsCloseAll();
// Frees every live image, as FreeImage frees one (media/gfx/image_module.cpp).
void freeAllImages();
// Closes the display and opens one of this size, depth and mode (flags: 1
// windowed, 2 scaled, 4 3D) on the chosen driver; the drawing state starts
// afresh. A stop request ends the program; no display is a runtime error.
void setGraphicsMode(int width, int height, int depth, int modeFlags);

// The module's commands beside the classes they drive, registered by
// graphics_link in this order after the mode, buffer and drawing commands.
void linkMovieCommands(torva::RegisterCallback reg);   // media/gfx/movie.cpp
void linkImageCommands(torva::RegisterCallback reg);   // media/gfx/image_module.cpp
void linkConsoleCommands(torva::RegisterCallback reg); // media/gfx/text_console.cpp
