// The 2D graphics commands through their registered entries: registration,
// drivers and modes, the mode-mapping table, colours, the drawing-state resets,
// buffers written to and read from BMP files, and the handle checks in both
// modes of the debug flag.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/media/gfx/graphics_signatures.h"
#include "tests/support/command_table.h"
#include "tests/support/temp_path.h"
#include "media/gfx/canvas.h"
#include "media/gfx/display_present.h"
#include "media/gfx/graphics_device.h"
#include "platform/video/sdl/window.h"
#include "runtime/core/registry.h"
#include "tests/media/gfx/display/graphics_fixture.h"

namespace {

using display_test::arg;
using display_test::command;
using display_test::GraphicsTest;
using display_test::take;

using IntFn = int();
using IntOfIntFn = int(int);

// Collects what graphics_link registers, in the order of registration, without starting the
// runtime fixture.
std::vector<std::string> registeredSignatures() {
  return torva::test::CommandTable(graphics_link).signatures();
}

TEST(GraphicsRegistrations, TheModesBuffersDrawingAndFontCommandsInOrder) {
  const std::vector<std::string> expected(
      graphics_test::kGraphicsSignatures.begin(),
      graphics_test::kGraphicsSignatures.begin() + long(graphics_test::kDisplaySignatureCount));
  // The movie, image and console commands follow them (tests/media/gfx/images).
  const std::vector<std::string> all = registeredSignatures();
  // Must stop the test when it fails, because the next check forms an iterator expected.size()
  // entries into all.
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + long(expected.size())), expected);
  // Pins the count itself, so that shortening the expected table together with the registrations
  // is still noticed.
  EXPECT_EQ(expected.size(), 62u);
}

// ---- Drivers and modes ----------------------------------------------------------

TEST_F(GraphicsTest, TheDriverListHoldsThePrimaryUntilCountedThenEveryDisplay) {
  // Before counting, the list already holds one entry; CountGfxDrivers then brings it in line with
  // the number of displays SDL reports. Program-side indices start at 1, so driver 1 here is
  // drivers[0].
  ASSERT_EQ(runtime->drivers.size(), 1u);
  EXPECT_EQ(runtime->drivers[0].name, "Primary Display Driver");
  const int count = command<IntFn>("CountGfxDrivers")();
  EXPECT_EQ(count, SDL_GetNumVideoDisplays());
  EXPECT_EQ(size_t(count), runtime->drivers.size());
  EXPECT_EQ(take(command<RuntimeString*(int)>("GfxDriverName")(1)), "Primary Display Driver");
  EXPECT_EQ(command<IntOfIntFn>("GfxDriver3D")(1), 1);
}

// Relies on the order of the mode list: sizes ascend and each takes three neighbouring entries,
// one per depth. So indices 1 to 3 share the smallest size and index n has the largest.
TEST_F(GraphicsTest, ModeListsAndQueries) {
  const int n = command<IntFn>("CountGfxModes")();
  ASSERT_GT(n, 0);
  EXPECT_EQ(n % 3, 0); // every size at 16, 24 and 32 bits
  std::vector<int> depths;
  for (int i = 1; i <= 3; ++i) depths.push_back(command<IntOfIntFn>("GfxModeDepth")(i));
  EXPECT_EQ(depths, (std::vector<int>{16, 24, 32}));
  const int w = command<IntOfIntFn>("GfxModeWidth")(n), h = command<IntOfIntFn>("GfxModeHeight")(n);
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  EXPECT_EQ(w, desktop.w); // the largest mode is the desktop's
  EXPECT_EQ(h, desktop.h);
  auto exists = command<int(int, int, int)>("GfxModeExists");
  EXPECT_EQ(exists(640, 480, 16), 1);
  // Depth 0 is a request to choose a depth when opening graphics, but as a query it matches no
  // mode.
  EXPECT_EQ(exists(640, 480, 0), 0);
  EXPECT_EQ(exists(640, 480, 8), 0);
  EXPECT_EQ(exists(641, 480, 32), 0);
  EXPECT_EQ(command<int(int, int, int)>("GfxMode3DExists")(640, 480, 32), 1);
  EXPECT_EQ(command<IntFn>("CountGfxModes3D")(), n);
  EXPECT_EQ(command<IntOfIntFn>("GfxMode3D")(1), 1);
  EXPECT_EQ(command<IntFn>("Windowed3D")(), 1);
  EXPECT_GT(command<IntFn>("TotalVidMem")(), command<IntFn>("AvailVidMem")());

  // Choosing a driver empties the list until it is counted again.
  command<void(int)>("SetGfxDriver")(1);
  // Index 1 was valid a moment ago, so the error shows that the list was emptied even though the
  // same driver was chosen again.
  expectError([] { command<IntOfIntFn>("GfxModeWidth")(1); }, "Illegal graphics mode index");
}

// ---- Modes --------------------------------------------------------------------------

struct ModeCase {
  // A request and the display it should open. The same mode argument can give different displays
  // depending on debugFlag.
  int debugFlag;
  bool threeD;
  int mode;
  int windowMode;
};

// Only mode 0 depends on the debug flag: a window with it, full screen without it. Modes 1, 2 and
// 3 name full screen, window and scaled window outright, for 2D and 3D alike.
TEST_F(GraphicsTest, TheModeArgumentChoosesTheDisplayByTheDebugFlag) {
  const std::vector<ModeCase> cases = {
      {1, false, 0, kWindowed},   {0, false, 0, kFullScreen}, {1, false, 1, kFullScreen},
      {0, false, 2, kWindowed},   {0, false, 3, kScaledWindow}, {1, true, 0, kWindowed},
      {0, true, 0, kFullScreen},  {1, true, 1, kFullScreen},  {0, true, 2, kWindowed},
      {1, true, 3, kScaledWindow},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "debug " << c.debugFlag << (c.threeD ? " Graphics3D " : " Graphics ")
                                    << c.mode);
    // The flag is given when the runtime starts, so each case needs a fresh one; this also keeps
    // the display of one case from reaching the next.
    stop();
    start(c.debugFlag);
    command<void(int, int, int, int)>(c.threeD ? "Graphics3D" : "Graphics")(640, 480, 0, c.mode);
    EXPECT_EQ(windowMode, c.windowMode);
    EXPECT_EQ(command<IntFn>("GraphicsWidth")(), 640);
    // After Graphics3D drawing goes to the back buffer, after Graphics to the front one.
    EXPECT_EQ(command<IntFn>("GraphicsBuffer")(), c.threeD ? back() : front());
    if (c.windowMode == kFullScreen) {
      EXPECT_NE(front(), back());
      // With depth 0 the choice is left to the display: the 2D request settles on 16 bits, while
      // 3D takes 32.
      EXPECT_EQ(command<IntFn>("GraphicsDepth")(), c.threeD ? 32 : 16);
    } else {
      // A window cannot change the depth of the screen, so the answer is the desktop's.
      EXPECT_EQ(command<IntFn>("GraphicsDepth")(), runtime->drivers[0].desktopDepth());
    }
  }
}

// The mode argument is checked first, so 4 and -1 raise an error while the existing window and its
// buffers are still in use. A changed front handle would mean that they had been closed and
// reopened.
TEST_F(GraphicsTest, AnIllegalModeIsRaisedBeforeAnythingIsClosed) {
  for (int debugFlag : {1, 0}) {
    stop();
    start(debugFlag);
    const int before = front();
    expectError([&] { graphics(640, 480, 0, 4); }, "Illegal Graphics mode");
    expectError([] { command<void(int, int, int, int)>("Graphics3D")(640, 480, 0, -1); },
                "Illegal Graphics3D mode");
    EXPECT_EQ(front(), before);
    EXPECT_EQ(windowMode, kWindowed);
  }
}

// Unlike an illegal mode argument, this failure comes after the old display has been closed: no
// graphics object is left and windowMode says so. It is an error with the debug flag off as well.
TEST_F(GraphicsTest, AModeThatCannotBeSetIsAnErrorInEveryMode) {
  for (int debugFlag : {1, 0}) {
    stop();
    start(debugFlag);
    expectError([&] { graphics(641, 480, 0, 1); }, "Unable to set graphics mode"); // not in the table
    EXPECT_EQ(runtime->graphics, nullptr);
    EXPECT_EQ(windowMode, kNoDisplay);
    // The window is as it was before the full-screen attempt.
    EXPECT_FALSE(SDL_GetWindowFlags(sdlWindow()) & SDL_WINDOW_FULLSCREEN);
  }
  // A driver index outside the list fails the same way and reads nothing.
  EXPECT_EQ(openGraphics(*runtime, 640, 480, 16, 7, 0), nullptr);
  // A negative index has its own check because a test against the size of the list alone could let
  // it through.
  EXPECT_EQ(openGraphics(*runtime, 640, 480, 16, -1, 0), nullptr);
}

// ---- Colours and drawing state -----------------------------------------------------

TEST_F(GraphicsTest, ColoursPackWithoutMaskingAndReadBackQuantised) {
  // The components passed to Color, then those read back, which differ once an input leaves 0 to
  // 255.
  struct ColourCase {
    int r, g, b;
    int red, green, blue;
  };
  // Components are shifted into place and combined without masking, so excess bits reach the
  // neighbour. Green 300 is 0x12C: 0x2C stays in green and the 1 lands in red. Blue 256 becomes
  // green 1 in the same way, and red -1 leaves 0xFF in red with its higher bits falling outside
  // the three components.
  const std::vector<ColourCase> cases = {
      {0, 300, 0, 1, 0x2C, 0}, {-1, 0, 0, 0xFF, 0, 0}, {1, 2, 3, 1, 2, 3}, {0, 0, 256, 0, 1, 0}};
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    color(c.r, c.g, c.b);
    EXPECT_EQ(command<IntFn>("ColorRed")(), c.red);
    EXPECT_EQ(command<IntFn>("ColorGreen")(), c.green);
    EXPECT_EQ(command<IntFn>("ColorBlue")(), c.blue);
  }
  // A 16-bit buffer keeps five bits of red and six of green, so white reads back as 248 and 252
  // instead of 255.
  graphics(640, 480, 16, 1); // full screen, 16 bits
  color(255, 255, 255);
  EXPECT_EQ(command<IntFn>("ColorRed")(), 248);
  EXPECT_EQ(command<IntFn>("ColorGreen")(), 252);
  color(0, 0, 0);
  rect(0, 0, 4, 4);
  command<void(int, int)>("GetColor")(1, 1);
  EXPECT_EQ(command<IntFn>("ColorRed")(), 0);
}

// Each piece of state is first given a value unlike its default, so that a reset which is left out
// shows. SetBuffer clears position, clipping and cursor but keeps colours; Graphics and
// EndGraphics put the colours back as well.
TEST_F(GraphicsTest, SetBufferGraphicsAndEndGraphicsResetTheDrawingState) {
  auto origin = command<void(int, int)>("Origin");
  auto viewport = command<void(int, int, int, int)>("Viewport");
  // Programs hold buffers as plain integers that carry the canvas address; going through uintptr_t
  // turns one back into a pointer. This one is valid until the graphics call below replaces the
  // display.
  Canvas* f = reinterpret_cast<Canvas*>(uintptr_t(front()));
  color(10, 20, 30);
  clsColor(1, 2, 3);
  origin(5, 6);
  viewport(10, 10, 20, 20);
  graphicsState.cursorX = 7;
  // Selecting the buffer that is already current must still reset the state.
  setBuffer(front());
  int x, y, w, h;
  f->getOrigin(x, y);
  // Folds both coordinates into one number; the old origin of 5, 6 would read as 5006.
  EXPECT_EQ(x * 1000 + y, 0);
  f->getViewport(x, y, w, h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 400, 300}));
  EXPECT_EQ(f->getColor(), 0xFF0A141Eu); // the colours given before stay
  EXPECT_EQ(graphicsState.cursorX, 0);
  cls();
  // The pixel at (0, 0) lay outside the old viewport, so its colour shows both that the viewport
  // was reset and that the clear colour was kept.
  EXPECT_EQ(readPixel(0, 0) & 0xFFFFFF, 0x010203);

  // Graphics: white on black again, the default font, the front buffer.
  graphics(320, 240, 0, 2);
  EXPECT_EQ(graphicsState.currentColor, 0xFFFFFFFFu);
  EXPECT_EQ(graphicsState.currentClsColor, 0u);
  EXPECT_EQ(graphicsState.currentFont, activeGraphicsDevice->getDefaultFont());
  EXPECT_EQ(command<IntFn>("GraphicsBuffer")(), front());
  EXPECT_TRUE(graphicsState.graphicsSet);

  // EndGraphics goes back to the 400 x 300 window; a second one keeps it.
  color(1, 1, 1);
  command<void()>("EndGraphics")();
  EXPECT_EQ(command<IntFn>("GraphicsWidth")(), 400);
  EXPECT_FALSE(graphicsState.graphicsSet);
  EXPECT_EQ(graphicsState.currentColor, 0xFFFFFFFFu);
  // Taken after the first EndGraphics. With graphicsSet already false the second call must leave
  // the device alone, so this handle and the font loaded next have to survive it.
  const int buffer = front();
  const int font = command<int(RuntimeString*, int, int, int, int)>("LoadFont")(arg("courier"), 20, 0, 0, 0);
  ASSERT_NE(font, 0);
  command<void()>("EndGraphics")();
  EXPECT_EQ(front(), buffer);
  command<void(int)>("SetFont")(font); // still valid
  EXPECT_EQ(command<IntFn>("FontHeight")(), activeGraphicsDevice->verifyFont(reinterpret_cast<void*>(uintptr_t(font)))->getHeight());
  command<void(int)>("FreeFont")(font);
  // Freeing the font in use must not leave currentFont pointing at it, so the device's default
  // takes its place.
  EXPECT_EQ(graphicsState.currentFont, activeGraphicsDevice->getDefaultFont());
}

TEST_F(GraphicsTest, TextCentresOnThePointWithTheCurrentFont) {
  clsColor(0, 0, 0);
  cls();
  color(255, 255, 255);
  const int width = command<int(RuntimeString*)>("StringWidth")(arg("HI"));
  // The height belongs to the font and not to the text, so an unrelated string has to give the
  // same value as FontHeight.
  const int height = command<int(RuntimeString*)>("StringHeight")(arg("ignored"));
  ASSERT_GT(width, 0);
  ASSERT_EQ(height, command<IntFn>("FontHeight")());
  command<void(int, int, RuntimeString*, int, int)>("Text")(100, 100, arg("HI"), 1, 1);
  // Everything drawn lies in the box centred on (100, 100).
  int left = 1000, right = -1, top = 1000, bottom = -1;
  // Searches an area around the point and grows a bounding box from the lit pixels. The starting
  // values are inverted, left 1000 and right -1, so that the first hit sets all four sides.
  for (int y = 80; y < 120; ++y)
    for (int x = 70; x < 130; ++x)
      if (readPixel(x, y) & 0xFFFFFF) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // Fails when no pixel was lit; the inverted box would otherwise satisfy the four bounds below
  // without any text.
  ASSERT_GE(right, left);
  EXPECT_GE(left, 100 - width / 2);
  // The right side is exclusive, and half the width is rounded down. A text 15 wide starts at 93
  // and may reach 107.
  EXPECT_LT(right, 100 - width / 2 + width);
  EXPECT_GE(top, 100 - height / 2);
  EXPECT_LT(bottom, 100 - height / 2 + height);
}

TEST_F(GraphicsTest, CopyPixelCopiesWithoutCountingAChange) {
  Canvas* f = reinterpret_cast<Canvas*>(uintptr_t(front()));
  color(0, 255, 0);
  command<void(int, int)>("Plot")(3, 3);
  // Read after Plot, which counts as a change itself; from here on the number must stand still.
  const int before = f->getModified();
  // Buffer 0 stands for the current buffer in the pixel and lock commands, whereas SetBuffer
  // refuses it.
  command<void(int, int, int, int, int, int)>("CopyPixel")(3, 3, 0, 10, 10, 0);
  // The fast commands work on locked pixels, so the copy and the read both sit between lock and
  // unlock.
  command<void(int)>("LockBuffer")(0);
  command<void(int, int, int, int, int, int)>("CopyPixelFast")(3, 3, front(), 11, 10, 0);
  EXPECT_EQ(command<int(int, int, int)>("ReadPixelFast")(11, 10, 0) & 0xFFFFFF, 0x00FF00);
  command<void(int)>("UnlockBuffer")(0);
  EXPECT_EQ(f->getModified(), before);
  EXPECT_EQ(readPixel(10, 10) & 0xFFFFFF, 0x00FF00);
}

// ---- Buffers and BMP files ---------------------------------------------------------

// A 24-bit BMP by its definition, from top-down 0xRRGGBB pixels.
std::vector<uint8_t> expectedBmp(int width, int height, const std::vector<uint32_t>& pixels) {
  // Appends the low bytes of x, least significant first, as BMP fields are stored. Given three
  // bytes of 0xRRGGBB it writes blue, green, red, which is also the pixel order of the file.
  auto le = [](std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
  };
  // Rows are padded to a multiple of four bytes: 37 pixels take 111 bytes and are stored as 112.
  const int row = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> v = {'B', 'M'};
  // File size: 54 bytes of headers plus the rows, so a 37 x 5 picture gives 54 + 5 * 112 = 614.
  le(v, 54 + height * row, 4);
  le(v, 0, 4);
  le(v, 54, 4);
  le(v, 40, 4);
  le(v, width, 4);
  le(v, height, 4);
  le(v, 1, 2);
  le(v, 24, 2);
  // Six zero fields fill the rest of the 40-byte info header; a compression field of zero means
  // plain pixels.
  for (int i = 0; i < 6; ++i) le(v, 0, 4);
  // A positive height means the bottom row is stored first, while pixels holds the top row first.
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) le(v, pixels[size_t(y * width + x)], 3);
    for (int p = width * 3; p < row; ++p) v.push_back(0);
  }
  return v;
}

// A file that cannot be opened gives an empty vector, so a comparison with expected bytes fails
// instead of crashing.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Compares the file byte for byte with one built independently from the expected pixels. A small
// clipped clear and a rectangle in the far corner show that the whole buffer is written, not just
// the viewport.
TEST_F(GraphicsTest, SaveBufferWritesTheWholeBufferAsA24BitBmp) {
  graphics(37, 5, 0, 2); // rows padded by one byte
  command<void(int, int)>("Origin")(2, 1); // origin and viewport play no part
  command<void(int, int, int, int)>("Viewport")(0, 0, 3, 3);
  clsColor(0x11, 0x22, 0x33);
  cls(); // fills the viewport only
  // Resets the origin and viewport, so the rectangle below lands at (30, 2) itself and is not
  // clipped to the 3 x 3 corner.
  setBuffer(front());
  color(200, 100, 50);
  // Columns 30 to 36 and rows 2 to 4 touch the right and bottom edges, where a wrong row length or
  // row order would show.
  rect(30, 2, 7, 3);
  std::vector<uint32_t> pixels(37 * 5, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) pixels[size_t(y * 37 + x)] = 0x112233;
  for (int y = 2; y < 5; ++y)
    for (int x = 30; x < 37; ++x) pixels[size_t(y * 37 + x)] = 0xC86432;
  const std::string path = torva::test::tempPath("display_save.bmp");
  EXPECT_EQ(command<int(int, RuntimeString*)>("SaveBuffer")(front(), arg(path)), 1);
  EXPECT_EQ(readBytes(path), expectedBmp(37, 5, pixels));
  // A path that cannot be written is reported by the return value 0, not by a runtime error.
  EXPECT_EQ(command<int(int, RuntimeString*)>("SaveBuffer")(front(), arg("/nonexistent/dir/x.bmp")), 0);
  std::remove(path.c_str());
}

TEST_F(GraphicsTest, LoadBufferScalesTheFileToTheBufferAndKeepsItsOrigin) {
  auto load = command<int(int, RuntimeString*)>("LoadBuffer");
  auto save = command<int(int, RuntimeString*)>("SaveBuffer");
  // A 400 x 300 picture: a red left half and a blue right half.
  clsColor(0, 0, 255);
  cls();
  color(255, 0, 0);
  rect(0, 0, 200, 300);
  const std::string path = torva::test::tempPath("display_load.bmp");
  ASSERT_EQ(save(front(), arg(path)), 1);

  clsColor(0, 0, 0);
  cls();
  // The origin must survive the load and yet not shift the picture; the corner pixels below would
  // show a shift of 50.
  command<void(int, int)>("Origin")(50, 50);
  EXPECT_EQ(load(front(), arg(path)), 1);
  int ox, oy;
  reinterpret_cast<Canvas*>(uintptr_t(front()))->getOrigin(ox, oy);
  EXPECT_EQ(ox * 1000 + oy, 50050);
  // Put back to zero before reading, so that the coordinates given to readPixel are those of the
  // buffer.
  command<void(int, int)>("Origin")(0, 0);
  EXPECT_EQ(readPixel(0, 0) & 0xFFFFFF, 0xFF0000);
  // Columns 199 and 200 lie on either side of the colour boundary, so a picture moved by a single
  // pixel is noticed.
  EXPECT_EQ(readPixel(199, 150) & 0xFFFFFF, 0xFF0000);
  EXPECT_EQ(readPixel(200, 150) & 0xFFFFFF, 0x0000FF);
  EXPECT_EQ(readPixel(399, 299) & 0xFFFFFF, 0x0000FF);

  // Into a buffer twice as large: scaled up, red still on the left.
  graphics(800, 600, 0, 2);
  // front() is asked again because Graphics made new buffers. At twice the size, column 100 comes
  // from about column 50 and column 700 from about 350, both far from the boundary at 400, so the
  // check does not depend on how scaling treats edges.
  EXPECT_EQ(load(front(), arg(path)), 1);
  EXPECT_EQ(readPixel(100, 300) & 0xFFFFFF, 0xFF0000);
  EXPECT_EQ(readPixel(700, 300) & 0xFFFFFF, 0x0000FF);

  EXPECT_EQ(load(front(), arg(::testing::TempDir() + "missing.bmp")), 0);
  std::remove(path.c_str());
}

// ---- Handle checks -------------------------------------------------------------------

struct BadHandleCase {
  // The error expected with the debug flag on; without it this text only labels the case in
  // failure output.
  const char* message;
  void (*call)();
};

// Shared by the tests for both debug settings. The list is built once, but each command is looked
// up inside its lambda when called, so the cases still work after the runtime has been restarted.
// Mode index 1 is a bad index here because no case counts the modes first; adding one that does
// would change that.
const std::vector<BadHandleCase>& badHandleCases() {
  static const std::vector<BadHandleCase> cases = {
      {"Illegal graphics driver index", [] { take(command<RuntimeString*(int)>("GfxDriverName")(0)); }},
      {"Illegal graphics driver index", [] { command<void(int)>("SetGfxDriver")(99); }},
      {"Illegal graphics driver index", [] { command<IntOfIntFn>("GfxDriver3D")(-3); }},
      {"Illegal graphics mode index", [] { command<IntOfIntFn>("GfxModeWidth")(1); }},
      {"Illegal graphics mode index", [] { command<IntOfIntFn>("GfxMode3D")(100000); }},
      {"Buffer does not exist", [] { command<void(int)>("SetBuffer")(0x1234); }},
      {"Buffer does not exist", [] { command<void(int)>("SetBuffer")(0); }},
      {"Buffer does not exist", [] { command<void(int)>("LockBuffer")(0x1234); }},
      {"Buffer does not exist", [] { command<int(int, int, int)>("ReadPixel")(1, 1, 0x1234); }},
      {"Buffer does not exist", [] { command<void(int, int, int, int)>("WritePixel")(1, 1, 7, 0x1234); }},
      {"Buffer does not exist",
       [] { command<void(int, int, int, int, int, int, int, int)>("CopyRect")(0, 0, 5, 5, 0, 0, 0x1234, 0); }},
      {"Buffer does not exist", [] { command<int(int, RuntimeString*)>("SaveBuffer")(0x1234, arg("x.bmp")); }},
      {"Buffer does not exist", [] { command<int(int, RuntimeString*)>("LoadBuffer")(0x1234, arg("x.bmp")); }},
      {"Font does not exist", [] { command<void(int)>("SetFont")(0x1234); }},
      {"Font does not exist", [] { command<void(int)>("FreeFont")(0); }},
  };
  return cases;
}

TEST_F(GraphicsTest, BadHandlesAreRuntimeErrorsWithTheDebugFlag) {
  for (const BadHandleCase& c : badHandleCases()) {
    SCOPED_TRACE(c.message);
    expectError(c.call, c.message);
    // The error must reach the debugger too, as the latest event, besides being raised to the
    // program.
    EXPECT_EQ(debugger.events.back(), std::string("error:") + c.message);
  }
}

TEST_F(GraphicsTest, BadHandlesDoNothingWithoutTheDebugFlag) {
  stop();
  start(0);
  const int buffer = command<IntFn>("GraphicsBuffer")();
  for (const BadHandleCase& c : badHandleCases()) {
    SCOPED_TRACE(c.message);
    // Cleared for each case so that an event from the restart or an earlier case is not blamed on
    // this one.
    debugger.events.clear();
    EXPECT_NO_THROW(c.call());
    EXPECT_TRUE(debugger.events.empty());
  }
  // The fast pixel commands check nothing for the program, but never touch what
  // is no canvas.
  EXPECT_EQ(command<int(int, int, int)>("ReadPixelFast")(1, 1, 0x1234), 0);
  command<void(int, int, int, int)>("WritePixelFast")(1, 1, 7, 0x1234);
  // The bad handle is the source here and the destination in the next call, since each side is
  // looked up separately.
  command<void(int, int, int, int, int, int)>("CopyPixel")(0, 0, 0x1234, 0, 0, 0);
  command<void(int, int, int, int, int, int)>("CopyPixelFast")(0, 0, 0, 0, 0, 0x1234);
  // The SetBuffer calls with bad handles must not have changed the current buffer.
  EXPECT_EQ(command<IntFn>("GraphicsBuffer")(), buffer);
  // Queries still need something to return: an empty string for a driver name, and 0 for the
  // height of a mode outside the list.
  EXPECT_EQ(take(command<RuntimeString*(int)>("GfxDriverName")(0)), "");
  EXPECT_EQ(command<IntOfIntFn>("GfxModeHeight")(5), 0);
}

} // namespace
