// The 2D graphics command module: its frame (create, destroy, link) and the
// commands for graphics drivers and display modes, buffers, pixels, drawing
// state, drawing, fonts and the pointer. The movie, image and console commands
// share its state and are registered from their own files.
//
// Driver, mode, buffer and font handles are checked against the live lists in
// every mode: a stale handle from a program would otherwise reach freed memory.
// With the debug flag a bad one is a runtime error; without it the command does
// nothing and gives 0.
#include "media/gfx/graphics_module.h"

#include <cstdint>
#include <string>

#include "media/gfx/bmp_file.h"
#include "media/gfx/canvas.h"
#include "media/gfx/display_present.h"
#include "media/gfx/font.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/image_transform.h"
#include "media/input/input_driver.h"
#include "runtime/core/errors.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"

// Turns program commands into calls on the open device, its canvases and fonts, and the platform
// runtime, with one shared state holding the current buffer, colours, font and driver choice.
// graphics_create opens a small window so that drawing commands have a canvas before the program
// sets a mode. A later mode change runs in a fixed order: graphicsCloseAll while the old device
// still exists, closeDevice, openDevice, resetDrawingState, then setBuffer, which copies the state
// into the chosen canvas. graphics_link binds the command names to the functions.
GraphicsDevice* activeGraphicsDevice = nullptr;
GraphicsModuleState graphicsState;
World3DHooks world3DHooks;

namespace {

GraphicsModuleState& state = graphicsState;

// Both accessors dereference without a test, so they need the runtime set and a display open. Code
// that may run without a display tests activeGraphicsDevice itself.
PlatformRuntime& platformRuntime() { return *activePlatformRuntime; }
GraphicsDevice& device() { return *activeGraphicsDevice; }


// Red lands in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 255, 128, 0 gives 0xFF8000.
// With components from 0 to 255 the top byte stays 0, unlike the 0xFFFFFFFF that resetDrawingState
// sets.
uint32_t packRGB(int red, int green, int blue) {
  return (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
}

// Reports a bad handle while the debug flag is set; false in every mode.
bool reject(const char* message) {
  if (debugMode) raiseRuntimeError(message);
  return false;
}

// The debug flag's check widens the driver list the way counting does; without
// it the list is left as it is.
bool checkGfxDriver(int driver) {
  const int count = debugMode ? platformRuntime().countGfxDrivers()
                              : static_cast<int>(platformRuntime().drivers.size());
  // Programs number drivers from 1, and callers subtract 1 before they ask the runtime. With two
  // drivers listed, 1 and 2 pass while 0 and 3 are rejected.
  return driver >= 1 && driver <= count ? true : reject("Illegal graphics driver index");
}

// Mode numbers are 1-based positions in the list that fillModeList built last, so before a count
// command, or right after SetGfxDriver, every number is rejected. The pointer goes into the vector
// and holds only until the list next changes.
const GfxModeEntry* checkGfxMode(int mode) {
  if (mode >= 1 && mode <= static_cast<int>(state.gfxModeList.size()))
    return &state.gfxModeList[size_t(mode - 1)];
  reject("Illegal graphics mode index");
  return nullptr;
}

// With no device open every handle is rejected, as there are no fonts to look among. Callers must
// test for null, because without the debug flag the command simply carries on.
Font* checkFont(int handle) {
  Font* f = activeGraphicsDevice ? activeGraphicsDevice->verifyFont(fromHandle<Font>(handle)) : nullptr;
  if (!f) reject("Font does not exist");
  return f;
}

// An optional buffer argument: 0 is the current buffer.
Canvas* bufferOrCurrent(int handle) { return handle ? checkBuffer(handle) : state.currentBuffer; }

// The pixel-copy commands check nothing for the program, but a buffer that is no
// canvas of the device is still never touched.
Canvas* liveBufferOrCurrent(int handle) {
  // Unlike bufferOrCurrent, a bad handle gives null here without a runtime error even while the
  // debug flag is set.
  if (!handle) return state.currentBuffer;
  return activeGraphicsDevice ? activeGraphicsDevice->verifyCanvas(fromHandle<Canvas>(handle)) : nullptr;
}

// Changes only the shared state; setBuffer must follow to pass these values to a canvas. It needs
// an open device, whose default font replaces the pointer that closeDevice cleared.
void resetDrawingState() {
  state.currentClsColor = 0;
  state.currentColor = 0xFFFFFFFFu;
  state.currentFont = device().getDefaultFont();
}

// Forgets the canvases and fonts of a device about to close.
void closeDevice() {
  // graphicsCloseAll must have run before this, since it frees the console canvas through the
  // device that closes here.
  closeGraphics(platformRuntime(), activeGraphicsDevice);
  activeGraphicsDevice = nullptr;
  state.currentBuffer = nullptr;
  state.currentFont = nullptr;
}

// Opens a display after the pump; a stop request ends the program quietly.
void openDevice(int width, int height, int depth, int driver, int modeFlags) {
  activeGraphicsDevice = openGraphics(platformRuntime(), width, height, depth, driver, modeFlags);
  // The pump comes before the null test, so a stop request that arrives while the display opens
  // ends the program instead of showing the failure error.
  pumpOrStop();
  if (!activeGraphicsDevice) raiseRuntimeError("Unable to set graphics mode");
}

// The full-screen mouse is held in the front canvas.
bool frontCanvasSize(int& width, int& height) {
  // Without a device the sizes are left unwritten and only the false result counts.
  // graphics_create hands this function to the input driver and graphics_destroy withdraws it.
  if (!activeGraphicsDevice) return false;
  width = activeGraphicsDevice->getWidth();
  height = activeGraphicsDevice->getHeight();
  return true;
}

} // namespace

void setBuffer(Canvas* buffer) {
  // The pointer is looked up on the device even when the caller already checked a handle, so
  // direct callers get the same test. On failure the previous buffer stays selected and nothing is
  // reset.
  if (!buffer || !activeGraphicsDevice || !activeGraphicsDevice->verifyCanvas(buffer)) {
    reject("Buffer does not exist");
    return;
  }
  state.currentBuffer = buffer;
  state.cursorX = state.cursorY = 0;
  buffer->setOrigin(0, 0);
  buffer->setViewport(0, 0, buffer->getWidth(), buffer->getHeight());
  // A canvas keeps its own colours and font, so the shared values are written into it here.
  // Without this, drawing after a switch would use whatever that canvas was last given.
  buffer->setColor(state.currentColor);
  buffer->setClsColor(state.currentClsColor);
  buffer->setFont(state.currentFont);
}

// 0 does not stand for the current buffer here; commands that allow that go through
// bufferOrCurrent.
Canvas* checkBuffer(int handle) {
  Canvas* c = activeGraphicsDevice ? activeGraphicsDevice->verifyCanvas(fromHandle<Canvas>(handle)) : nullptr;
  if (!c) reject("Buffer does not exist");
  return c;
}

// The order matters: graphicsCloseAll frees through the old device, resetDrawingState needs the
// new device's default font, and setBuffer copies the reset values into the canvas.
void setGraphicsMode(int width, int height, int depth, int modeFlags) {
  graphicsCloseAll();
  closeDevice();
  openDevice(width, height, depth, state.gfxDriverIndex, modeFlags);
  resetDrawingState();
  state.graphicsSet = true;
  // Flag 4 picks the starting buffer: 7 & 4 is 4, so a scaled 3D window starts on the back canvas,
  // while 3 & 4 is 0 and its 2D counterpart starts on the front one.
  setBuffer((modeFlags & 4) ? device().getBackCanvas() : device().getFrontCanvas());
}

void graphicsCloseAll() {
  if (world3DHooks.destroy) world3DHooks.destroy();
  freeAllImages();
  // The pointer is cleared after the release, so a second call frees nothing. With no device open
  // it is only dropped.
  if (state.consoleCanvas) {
    if (activeGraphicsDevice) activeGraphicsDevice->freeCanvas(state.consoleCanvas);
    state.consoleCanvas = nullptr;
  }
}

// ---- Module frame ----------------------------------------------------------------

bool graphics_create() {
  // Cleared before graphicsCloseAll, which would otherwise try to free a pointer left from an
  // earlier run.
  state.consoleCanvas = nullptr;
  state.tformFilter = true;
  state.gfxDriverIndex = 0;
  graphicsCloseAll();
  state.autoMidHandle = false;
  // The start display is a 400 by 300 window (flag 1) on driver index 0. A failure is returned as
  // false here, where openDevice would raise an error.
  activeGraphicsDevice = openGraphics(platformRuntime(), 400, 300, 0, 0, 1);
  if (!activeGraphicsDevice) return false;
  state.currentColor = 0xFFFFFFFFu;
  // The program did not ask for this display, so the flag stays false and EndGraphics will leave
  // the display open.
  state.graphicsSet = false;
  state.currentClsColor = 0;
  state.currentFont = device().getDefaultFont();
  setBuffer(device().getFrontCanvas());
  setInputDisplaySizeQuery(&frontCanvasSize);
  return true;
}

bool graphics_destroy() {
  graphicsCloseAll();
  state.gfxModeList.clear();
  // graphicsCloseAll has already run, since its releases need the device. The size query is
  // withdrawn last; once the device is gone it answers false.
  if (activeGraphicsDevice) closeDevice();
  setInputDisplaySizeQuery(nullptr);
  return true;
}

namespace {

// ---- Drivers and display modes -----------------------------------------------------

int CountGfxDrivers() { return platformRuntime().countGfxDrivers(); }

RuntimeString* GfxDriverName(int driver) {
  std::string name;
  bool has3D = false;
  // The runtime counts drivers from 0, so driver 1 is asked for as index 0. A rejected number
  // leaves the name empty.
  if (checkGfxDriver(driver)) platformRuntime().getGfxDriverInfo(driver - 1, name, has3D);
  return newString(name);
}

void SetGfxDriver(int driver) {
  if (!checkGfxDriver(driver)) return;
  // The listed modes belong to the former driver, so a program must count again before it asks for
  // a mode's size. The open display is untouched; it moves to the new driver at the next
  // setGraphicsMode.
  state.gfxModeList.clear();
  state.gfxDriverIndex = driver - 1;
}

// Rebuilds the list from empty, so each call renumbers the modes. If a driver reports one 2D mode
// and then two 3D modes, CountGfxModes gives 3, while CountGfxModes3D gives 2 and makes number 1
// the first 3D mode.
int fillModeList(bool only3D) {
  state.gfxModeList.clear();
  PlatformRuntime& p = platformRuntime();
  for (int i = 0, n = p.countGfxModes(state.gfxDriverIndex); i < n; ++i) {
    GfxModeEntry e;
    bool is3D = false;
    p.getGfxModeInfo(state.gfxDriverIndex, i, e.width, e.height, e.depth, is3D);
    e.is3D = is3D ? 1 : 0;
    if (!only3D || is3D) state.gfxModeList.push_back(e);
  }
  return static_cast<int>(state.gfxModeList.size());
}

// Asks the runtime directly and leaves gfxModeList alone, so an existence test never changes what
// the mode numbers mean. Width, height and depth must all match exactly.
int modeExists(int width, int height, int depth, bool need3D) {
  PlatformRuntime& p = platformRuntime();
  for (int i = 0, n = p.countGfxModes(state.gfxDriverIndex); i < n; ++i) {
    int w, h, d;
    bool is3D = false;
    p.getGfxModeInfo(state.gfxDriverIndex, i, w, h, d, is3D);
    if (w == width && h == height && d == depth && (is3D || !need3D)) return 1;
  }
  return 0;
}

int CountGfxModes() { return fillModeList(false); }
int GfxModeExists(int width, int height, int depth) { return modeExists(width, height, depth, false); }

int GfxModeWidth(int mode) {
  const GfxModeEntry* e = checkGfxMode(mode);
  return e ? e->width : 0;
}
int GfxModeHeight(int mode) {
  const GfxModeEntry* e = checkGfxMode(mode);
  return e ? e->height : 0;
}
int GfxModeDepth(int mode) {
  const GfxModeEntry* e = checkGfxMode(mode);
  return e ? e->depth : 0;
}

int AvailVidMem() { return device().getAvailVidMem(); }
int TotalVidMem() { return device().getTotalVidMem(); }

int GfxDriver3D(int driver) {
  std::string name;
  bool has3D = false;
  // A rejected number and a failed query both give 0, the same answer as a driver without 3D.
  if (!checkGfxDriver(driver) || !platformRuntime().getGfxDriverInfo(driver - 1, name, has3D)) return 0;
  return has3D ? 1 : 0;
}

int CountGfxModes3D() { return fillModeList(true); }
int GfxMode3DExists(int width, int height, int depth) { return modeExists(width, height, depth, true); }

int GfxMode3D(int mode) {
  const GfxModeEntry* e = checkGfxMode(mode);
  return e ? (e->is3D & 1) : 0;
}

int Windowed3D() { return platformRuntime().windowed3D() ? 1 : 0; }

// ---- Display ---------------------------------------------------------------------------

// Mode flags: 1 windowed, 2 scaled, 4 3D.
void Graphics(int width, int height, int depth, int mode) {
  // Mode 0 lets the debug flag decide: a window (1) while it is set, otherwise full screen (0).
  // Mode 3 gives 1 + 2 = 3. The default case relies on raiseRuntimeError not returning, as flags
  // has no value there.
  int flags;
  switch (mode) {
  case 0: flags = debugMode ? 1 : 0; break;
  case 1: flags = 0; break;
  case 2: flags = 1; break;
  case 3: flags = 3; break;
  default: raiseRuntimeError("Illegal Graphics mode");
  }
  setGraphicsMode(width, height, depth, flags);
}

void Graphics3D(int width, int height, int depth, int mode) {
  int flags;
  switch (mode) {
  // With the debug flag set, mode 0 gives a window (4 + 1 = 5) only if the runtime reports
  // windowed 3D, else full screen (4). Modes 2 and 3 ask for a window without that test.
  case 0: flags = debugMode && platformRuntime().windowed3D() ? 5 : 4; break;
  case 1: flags = 4; break;
  case 2: flags = 5; break;
  case 3: flags = 7; break;
  default: raiseRuntimeError("Illegal Graphics3D mode");
  }
  setGraphicsMode(width, height, depth, flags);
  // Called last because setGraphicsMode runs the destroy hook; a world made earlier would be freed
  // at once.
  if (world3DHooks.create) world3DHooks.create();
}

void EndGraphics() {
  graphicsCloseAll();
  // The 3D world, images and console canvas are gone by now in either case; only a display the
  // program set itself is replaced.
  if (!state.graphicsSet) return;
  closeDevice();
  // The same start display as in graphics_create, on driver index 0. gfxDriverIndex keeps the
  // program's choice for the next Graphics or Graphics3D.
  openDevice(400, 300, 0, 0, 1);
  resetDrawingState();
  state.graphicsSet = false;
  setBuffer(device().getFrontCanvas());
}

int FrontBuffer() { return toHandle(device().getFrontCanvas()); }
int BackBuffer() { return toHandle(device().getBackCanvas()); }
int ScanLine() { return device().getScanLine(); }

void VWait(int) {
  device().vwait();
  pumpOrStop();
}

void Flip(int vwait) {
  flip(platformRuntime(), vwait != 0);
  // Pumping after each flip lets a program that loops on Flip answer a stop request without any
  // other command.
  pumpOrStop();
}

int GraphicsWidth() { return device().getWidth(); }
int GraphicsHeight() { return device().getHeight(); }
int GraphicsDepth() { return device().getDepth(); }

// ---- Buffers -------------------------------------------------------------------------------

void SetBuffer(int buffer) {
  if (Canvas* c = checkBuffer(buffer)) setBuffer(c);
}

int GraphicsBuffer() { return toHandle(state.currentBuffer); }

// The image is scaled to the buffer and drawn solid at its top-left corner; 0
// when it cannot be loaded or scaled.
int LoadBuffer(int buffer, RuntimeString* file) {
  StringArg name(file);
  Canvas* target = checkBuffer(buffer);
  if (!target) return 0;
  GraphicsDevice& dev = device();
  Canvas* image = dev.loadCanvas(name.str(), 0);
  if (!image) return 0;
  // Each axis gets its own ratio, so the picture's proportions are not kept: a 320 by 240 image on
  // a 640 by 240 buffer is scaled by 2.0 and 1.0.
  Canvas* scaled = transformCanvas(dev, *image, float(target->getWidth()) / float(image->getWidth()), 0, 0,
                                   float(target->getHeight()) / float(image->getHeight()), 0, 0,
                                   state.tformFilter);
  // The loaded image is released before the result is tested, so it goes whether or not the
  // scaling worked.
  dev.freeCanvas(image);
  if (!scaled) return 0;
  int ox, oy;
  // The program may have moved the origin, which would shift the blit. It is saved, set to 0 for
  // the copy and then put back.
  target->getOrigin(ox, oy);
  target->setOrigin(0, 0);
  target->blit(0, 0, *scaled, 0, 0, scaled->getWidth(), scaled->getHeight(), true);
  target->setOrigin(ox, oy);
  dev.freeCanvas(scaled);
  return 1;
}

int SaveBuffer(int buffer, RuntimeString* file) {
  StringArg name(file);
  Canvas* source = checkBuffer(buffer);
  // The && skips the write when the buffer was rejected, so a bad buffer and a failed save both
  // give 0.
  return source && saveCanvasBMP(*source, name.str()) ? 1 : 0;
}

void LockBuffer(int buffer) {
  // 0 means the buffer current at the time of the call. With SetBuffer between LockBuffer and
  // UnlockBuffer, two zeros would name different canvases.
  if (Canvas* c = bufferOrCurrent(buffer)) c->lock();
}

void UnlockBuffer(int buffer) {
  if (Canvas* c = bufferOrCurrent(buffer)) c->unlock();
}

// ---- Pixels ----------------------------------------------------------------------------------

int ReadPixel(int x, int y, int buffer) {
  Canvas* c = bufferOrCurrent(buffer);
  // A rejected buffer reads as 0, which a real pixel may also hold.
  return c ? static_cast<int>(c->getPixel(x, y)) : 0;
}

void WritePixel(int x, int y, int argb, int buffer) {
  if (Canvas* c = bufferOrCurrent(buffer)) c->setPixel(x, y, uint32_t(argb));
}

int ReadPixelFast(int x, int y, int buffer) {
  // A bad handle gives 0 even with the debug flag set, where ReadPixel would raise an error.
  Canvas* c = liveBufferOrCurrent(buffer);
  return c ? static_cast<int>(c->getPixelFast(x, y)) : 0;
}

void WritePixelFast(int x, int y, int argb, int buffer) {
  if (Canvas* c = liveBufferOrCurrent(buffer)) c->setPixelFast(x, y, uint32_t(argb));
}

void CopyPixel(int sx, int sy, int src, int dx, int dy, int dst) {
  // Both buffers are resolved before anything is copied, and one bad handle cancels the copy. The
  // canvas method takes the target first, the reverse of the command's order.
  Canvas *s = liveBufferOrCurrent(src), *d = liveBufferOrCurrent(dst);
  if (s && d) d->copyPixel(dx, dy, *s, sx, sy);
}

void CopyPixelFast(int sx, int sy, int src, int dx, int dy, int dst) {
  Canvas *s = liveBufferOrCurrent(src), *d = liveBufferOrCurrent(dst);
  if (s && d) d->copyPixelFast(dx, dy, *s, sx, sy);
}

// ---- Drawing state ---------------------------------------------------------------------------

Canvas& current() { return *state.currentBuffer; }

// Origin and viewport live in the canvas alone, not in the shared state, so selecting a buffer,
// even the same one again, discards them.
void Origin(int x, int y) { current().setOrigin(x, y); }
void Viewport(int x, int y, int width, int height) { current().setViewport(x, y, width, height); }

void Color(int red, int green, int blue) {
  // The colour goes to the shared state, from which setBuffer hands it to the next buffer, and to
  // the canvas in use now.
  state.currentColor = packRGB(red, green, blue);
  current().setColor(state.currentColor);
}

void GetColor(int x, int y) {
  // Takes the pixel's whole value, top byte included.
  state.currentColor = current().getPixel(x, y);
  current().setColor(state.currentColor);
}

// The three readers ask the canvas rather than the shared state. For 0x336699 they give 51, 102
// and 153.
int ColorRed() { return int((current().getColor() >> 16) & 0xFF); }
int ColorGreen() { return int((current().getColor() >> 8) & 0xFF); }
int ColorBlue() { return int(current().getColor() & 0xFF); }

void ClsColor(int red, int green, int blue) {
  state.currentClsColor = packRGB(red, green, blue);
  current().setClsColor(state.currentClsColor);
}

void SetFont(int font) {
  Font* f = checkFont(font);
  if (!f) return;
  // Kept in the state as well, so that the font follows the program to the next buffer and serves
  // Text and the width and height commands.
  state.currentFont = f;
  current().setFont(f);
}

// ---- Drawing --------------------------------------------------------------------------------

void Cls() { current().cls(); }
void Plot(int x, int y) { current().plot(x, y); }
void Rect(int x, int y, int width, int height, int solid) { current().rect(x, y, width, height, solid != 0); }
void Oval(int x, int y, int width, int height, int solid) { current().oval(x, y, width, height, solid != 0); }
void Line(int x1, int y1, int x2, int y2) { current().line(x1, y1, x2, y2); }

void Text(int x, int y, RuntimeString* text, int centreX, int centreY) {
  StringArg s(text);
  // Centring moves the start back by half the text's size, in whole pixels: a width of 51 moves x
  // by 25. Without a font both flags are ignored.
  if (Font* f = state.currentFont) {
    if (centreX) x -= f->stringWidth(s.str()) / 2;
    if (centreY) y -= f->getHeight() / 2;
  }
  current().text(x, y, s.str());
}

void CopyRect(int sx, int sy, int width, int height, int dx, int dy, int src, int dst) {
  Canvas *s = bufferOrCurrent(src), *d = bufferOrCurrent(dst);
  if (s && d) d->blit(dx, dy, *s, sx, sy, width, height, true);
}

// ---- Fonts ----------------------------------------------------------------------------------

int LoadFont(RuntimeString* name, int height, int bold, int italic, int underline) {
  StringArg face(name);
  // One bit for each style, so bold and underlined together give 1 + 4 = 5. Any nonzero argument
  // counts as set.
  const int style = (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0);
  return toHandle(device().loadFont(face.str(), height, style));
}

void FreeFont(int font) {
  Font* f = checkFont(font);
  if (!f) return;
  // The default font takes over in the state and the current canvas before the release, so that
  // neither is left pointing at the freed font.
  if (f == state.currentFont) {
    state.currentFont = device().getDefaultFont();
    if (state.currentBuffer) state.currentBuffer->setFont(state.currentFont);
  }
  device().freeFont(f);
}

int FontWidth() { return state.currentFont ? state.currentFont->getWidth() : 0; }
int FontHeight() { return state.currentFont ? state.currentFont->getHeight() : 0; }

int StringWidth(RuntimeString* text) {
  StringArg s(text);
  return state.currentFont ? state.currentFont->stringWidth(s.str()) : 0;
}

int StringHeight(RuntimeString* text) {
  StringArg s(text);
  // The text has no effect on the result: every string is as tall as the current font, or 0
  // without one.
  return FontHeight();
}

// ---- Pointer ----------------------------------------------------------------------------------

void ShowPointer() { platformRuntime().setPointerVisible(true); }
void HidePointer() { platformRuntime().setPointerVisible(false); }

} // namespace

void graphics_link(torva::RegisterCallback reg) {
  // Each string declares a command: a leading % means an integer result, $ a string and no sign no
  // result, followed by the parameters with their own signs and defaults. They must match the C++
  // function in order and type. "%ReadPixel%x%y%buffer=0" returns an integer, and leaving out the
  // buffer passes 0, the current one.
  TV_REGISTER(reg, "%CountGfxDrivers", CountGfxDrivers);
  TV_REGISTER(reg, "$GfxDriverName%driver", GfxDriverName);
  TV_REGISTER(reg, "SetGfxDriver%driver", SetGfxDriver);
  TV_REGISTER(reg, "%CountGfxModes", CountGfxModes);
  TV_REGISTER(reg, "%GfxModeExists%width%height%depth", GfxModeExists);
  TV_REGISTER(reg, "%GfxModeWidth%mode", GfxModeWidth);
  TV_REGISTER(reg, "%GfxModeHeight%mode", GfxModeHeight);
  TV_REGISTER(reg, "%GfxModeDepth%mode", GfxModeDepth);
  TV_REGISTER(reg, "%AvailVidMem", AvailVidMem);
  TV_REGISTER(reg, "%TotalVidMem", TotalVidMem);
  TV_REGISTER(reg, "%GfxDriver3D%driver", GfxDriver3D);
  TV_REGISTER(reg, "%CountGfxModes3D", CountGfxModes3D);
  TV_REGISTER(reg, "%GfxMode3DExists%width%height%depth", GfxMode3DExists);
  TV_REGISTER(reg, "%GfxMode3D%mode", GfxMode3D);
  TV_REGISTER(reg, "%Windowed3D", Windowed3D);
  TV_REGISTER(reg, "Graphics%width%height%depth=0%mode=0", Graphics);
  TV_REGISTER(reg, "Graphics3D%width%height%depth=0%mode=0", Graphics3D);
  TV_REGISTER(reg, "EndGraphics", EndGraphics);
  TV_REGISTER(reg, "%FrontBuffer", FrontBuffer);
  TV_REGISTER(reg, "%BackBuffer", BackBuffer);
  TV_REGISTER(reg, "%ScanLine", ScanLine);
  TV_REGISTER(reg, "VWait%frames=1", VWait);
  TV_REGISTER(reg, "Flip%vwait=1", Flip);
  TV_REGISTER(reg, "%GraphicsWidth", GraphicsWidth);
  TV_REGISTER(reg, "%GraphicsHeight", GraphicsHeight);
  TV_REGISTER(reg, "%GraphicsDepth", GraphicsDepth);
  TV_REGISTER(reg, "SetBuffer%buffer", SetBuffer);
  TV_REGISTER(reg, "%GraphicsBuffer", GraphicsBuffer);
  TV_REGISTER(reg, "%LoadBuffer%buffer$bmpfile", LoadBuffer);
  TV_REGISTER(reg, "%SaveBuffer%buffer$bmpfile", SaveBuffer);
  TV_REGISTER(reg, "LockBuffer%buffer=0", LockBuffer);
  TV_REGISTER(reg, "UnlockBuffer%buffer=0", UnlockBuffer);
  TV_REGISTER(reg, "%ReadPixel%x%y%buffer=0", ReadPixel);
  TV_REGISTER(reg, "WritePixel%x%y%argb%buffer=0", WritePixel);
  TV_REGISTER(reg, "%ReadPixelFast%x%y%buffer=0", ReadPixelFast);
  TV_REGISTER(reg, "WritePixelFast%x%y%argb%buffer=0", WritePixelFast);
  TV_REGISTER(reg, "CopyPixel%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0", CopyPixel);
  TV_REGISTER(reg, "CopyPixelFast%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0", CopyPixelFast);
  TV_REGISTER(reg, "Origin%x%y", Origin);
  TV_REGISTER(reg, "Viewport%x%y%width%height", Viewport);
  TV_REGISTER(reg, "Color%red%green%blue", Color);
  TV_REGISTER(reg, "GetColor%x%y", GetColor);
  TV_REGISTER(reg, "%ColorRed", ColorRed);
  TV_REGISTER(reg, "%ColorGreen", ColorGreen);
  TV_REGISTER(reg, "%ColorBlue", ColorBlue);
  TV_REGISTER(reg, "ClsColor%red%green%blue", ClsColor);
  TV_REGISTER(reg, "SetFont%font", SetFont);
  TV_REGISTER(reg, "Cls", Cls);
  TV_REGISTER(reg, "Plot%x%y", Plot);
  TV_REGISTER(reg, "Rect%x%y%width%height%solid=1", Rect);
  TV_REGISTER(reg, "Oval%x%y%width%height%solid=1", Oval);
  TV_REGISTER(reg, "Line%x1%y1%x2%y2", Line);
  TV_REGISTER(reg, "Text%x%y$text%centre_x=0%centre_y=0", Text);
  TV_REGISTER(reg, "CopyRect%source_x%source_y%width%height%dest_x%dest_y%src_buffer=0%dest_buffer=0",
              CopyRect);
  TV_REGISTER(reg, "%LoadFont$fontname%height=12%bold=0%italic=0%underline=0", LoadFont);
  TV_REGISTER(reg, "FreeFont%font", FreeFont);
  TV_REGISTER(reg, "%FontWidth", FontWidth);
  TV_REGISTER(reg, "%FontHeight", FontHeight);
  TV_REGISTER(reg, "%StringWidth$string", StringWidth);
  TV_REGISTER(reg, "%StringHeight$string", StringHeight);
  TV_REGISTER(reg, "ShowPointer", ShowPointer);
  TV_REGISTER(reg, "HidePointer", HidePointer);
  linkMovieCommands(reg);
  linkImageCommands(reg);
  linkConsoleCommands(reg);
}
