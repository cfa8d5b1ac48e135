// The text console through its registered entries: the window it opens, the
// cursor after Write and Print, scrolling by exactly the overflow, Locate's
// clamping, the front buffer's state kept, and Input's line editor fed with
// key events through the real pump (with a clock of the test's own for the
// key repeat).
#include <SDL.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "media/gfx/canvas.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "media/gfx/text_console.h"
#include "platform/video/sdl/window.h"
#include "runtime/core/registry.h"
#include "tests/media/gfx/images/image_fixture.h"

namespace {

using images_test::arg;
using images_test::command;
using images_test::take;

// Runs the console commands by their registered names and checks the cursor, read from the
// module's state through this reference, and the pixels of the front buffer. Keys for Input go
// into SDL's queue before the call, because the test is stuck inside Input until Enter or a closed
// window ends it; after that only the clock callback can add keys. Expected positions come from
// the measured font height and text widths, so they hold for whatever font is current.
const GraphicsModuleState& console = graphicsState;
// Read from the window in SetUp; the key and close events carry it to name the window they belong
// to.
uint32_t windowId = 0;

// Only the scancode is filled in. The key symbol and modifiers stay zero, so Input's characters
// have to come from the scancode.
void pushKey(SDL_Scancode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = windowId;
  e.key.keysym.scancode = key;
  SDL_PushEvent(&e);
}

// The release follows its press at once, so no key stays down long enough to repeat.
void type(std::initializer_list<SDL_Scancode> keys) {
  for (SDL_Scancode k : keys) pushKey(k, true), pushKey(k, false);
}

class ConsoleTest : public images_test::ImageTest {
protected:
  // The base set-up comes first because the window whose id is read here belongs to its runtime.
  void SetUp() override {
    ImageTest::SetUp();
    ASSERT_TRUE(input_create());
    windowId = runtime->window->id();
  }
  // Undoes SetUp in reverse. The clock is reset here rather than in the test that sets it, so a
  // failed test cannot leave its clock to the next one.
  void TearDown() override {
    setConsoleClock(nullptr);
    input_destroy();
    ImageTest::TearDown();
  }

  void write(const std::string& s) { command<void(RuntimeString*)>("Write")(arg(s)); }
  void print(const std::string& s) { command<void(RuntimeString*)>("Print")(arg(s)); }
  void locate(int x, int y) { command<void(int, int)>("Locate")(x, y); }
  std::string input(const std::string& prompt) { return take(command<RuntimeString*(RuntimeString*)>("Input")(arg(prompt))); }
  int fontHeight() { return command<int()>("FontHeight")(); }
  int stringWidth(const std::string& s) { return command<int(RuntimeString*)>("StringWidth")(arg(s)); }

  // Pixels of the front buffer's band (x0..x1, y0..y1) that are not black.
  int litPixels(int x0, int y0, int x1, int y1) {
    // x1 and y1 are exclusive, so neighbouring bands can share an edge. frontPixel drops the alpha
    // byte, so opaque black counts as unlit.
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += frontPixel(x, y) != 0;
    return n;
  }
};

// The image is made before Print so that its loss shows the display really was replaced, by one of
// 400 by 300. The empty second text row shows that moving to the next line draws nothing.
TEST_F(ConsoleTest, PrintWithoutADisplayModeOpensTheWindowFirst) {
  ASSERT_FALSE(console.graphicsSet);
  const int image = createImage(2, 2);
  print("hello");
  EXPECT_TRUE(console.graphicsSet);
  EXPECT_EQ(command<int()>("GraphicsWidth")(), 400);
  EXPECT_EQ(command<int()>("GraphicsHeight")(), 300);
  expectError([&] { imageWidth(image); }, "Image does not exist"); // the display was replaced
  EXPECT_EQ(console.cursorX, 0);
  EXPECT_EQ(console.cursorY, fontHeight());
  EXPECT_GT(litPixels(0, 0, stringWidth("hello"), fontHeight()), 0);
  EXPECT_EQ(litPixels(0, fontHeight(), 400, 2 * fontHeight()), 0);
}

TEST_F(ConsoleTest, WriteLeavesTheCursorAfterTheTextAndPrintGoesOnThere) {
  graphics(120, 60, 0, 2);
  write("ab");
  EXPECT_EQ(console.cursorX, stringWidth("ab"));
  EXPECT_EQ(console.cursorY, 0);
  print("c");
  EXPECT_EQ(console.cursorX, 0);
  EXPECT_EQ(console.cursorY, fontHeight());
  // Print's text must lie exactly between these two widths: lit from the end of "ab", and nothing
  // lit after "c".
  const int ab = stringWidth("ab"), c = stringWidth("c");
  EXPECT_GT(litPixels(ab, 0, ab + c, fontHeight()), 0);
  EXPECT_EQ(litPixels(ab + c, 0, 120, fontHeight()), 0);
}

// The line starts at 40 - h + 5 and is h high, so it would end at 45, 5 rows past the bottom. Old
// row y + 5 must then be at y, rows 35 to 39 take the ClsColor, and the cursor ends at 45 - 5 =
// 40. Printing an empty string keeps glyphs out of the column that is checked.
TEST_F(ConsoleTest, PrintScrollsTheFrontBufferUpByTheOverflowAndClearsTheFreedRows) {
  graphics(64, 40, 0, 2);
  // The red byte tells the rows apart: it runs from 1 to 39 * 6 + 1 = 235, so it never overflows.
  for (int y = 0; y < 40; ++y) paint(front(), 0, y, 64, 1, uint32_t(y * 6 + 1) << 16 | 0x0F);
  clsColor(0, 0, 77);
  const int h = fontHeight();
  locate(0, 40 - h + 5);
  print("");
  for (int y = 0; y < 35; ++y) ASSERT_EQ(frontPixel(30, y), uint32_t((y + 5) * 6 + 1) << 16 | 0x0F) << y;
  for (int y = 35; y < 40; ++y) ASSERT_EQ(frontPixel(30, y), 77u) << y;
  EXPECT_EQ(console.cursorY, 40);
}

TEST_F(ConsoleTest, LocateClampsToTheFrontBuffer) {
  graphics(100, 50, 0, 2);
  struct Case {
    int x, y, cursorX, cursorY;
  };
  // The limits are inclusive: the cursor may stand at 100, 50, just past the last pixel, which is
  // also where a full screen leaves it.
  for (const Case& c : {Case{10, 20, 10, 20}, Case{-5, -1, 0, 0}, Case{1000, 1000, 100, 50}}) {
    locate(c.x, c.y);
    EXPECT_EQ(console.cursorX, c.cursorX);
    EXPECT_EQ(console.cursorY, c.cursorY);
  }
}

// Origin and Viewport are set while the front buffer is current, and only then is the image made
// the target. Print must therefore put aside both the front buffer's settings and the choice of
// target, and bring them back.
TEST_F(ConsoleTest, TheConsoleDrawsOnTheFrontBufferAndLeavesItsStateAsItWas) {
  graphics(100, 60, 0, 2);
  command<void(int, int)>("Origin")(7, 9);
  command<void(int, int, int, int)>("Viewport")(50, 30, 20, 20);
  const int image = createImage(50, 20);
  setBuffer(imageBuffer(image));
  color(0, 255, 0);
  print("XX");
  EXPECT_GT(litPixels(0, 0, stringWidth("XX"), fontHeight()), 0); // outside the viewport, at no origin
  Canvas& f = *activeGraphicsDevice->getFrontCanvas();
  int ox, oy, vx, vy, vw, vh;
  f.getOrigin(ox, oy);
  f.getViewport(vx, vy, vw, vh);
  EXPECT_EQ((std::vector<int>{ox, oy, vx, vy, vw, vh}), (std::vector<int>{7, 9, 50, 30, 20, 20}));
  // The OR is zero only if both pixels are black, so nothing was drawn into the image at these
  // points.
  EXPECT_EQ(pixel(0, 0, imageBuffer(image)) | pixel(5, 5, imageBuffer(image)), 0u);
  EXPECT_EQ(command<int()>("ColorGreen")(), 255);
}

TEST_F(ConsoleTest, InputEditsTheLineWithTheEditingKeys) {
  graphics(200, 100, 0, 2);
  struct Case {
    std::vector<SDL_Scancode> keys;
    std::string line;
  };
  // In the third case two Lefts put the cursor between a and b, so Backspace removes the a. In the
  // fourth, Home and Delete remove the a and End puts the d last. Right at the end of the line,
  // Up, and Backspace or Delete on an empty line change nothing.
  const std::vector<Case> cases = {
      {{SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C}, "abc"},
      {{SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_C}, "c"},
      {{SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT,
        SDL_SCANCODE_BACKSPACE},
       "bc"},
      {{SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_HOME, SDL_SCANCODE_DELETE, SDL_SCANCODE_END,
        SDL_SCANCODE_D},
       "bcd"},
      {{SDL_SCANCODE_A, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_X, SDL_SCANCODE_UP}, "xa"},
      {{SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_DELETE, SDL_SCANCODE_1, SDL_SCANCODE_SPACE, SDL_SCANCODE_2}, "1 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starting again at the top makes one font height the right cursor row for each case.
    locate(0, 0);
    for (SDL_Scancode k : c.keys) type({k});
    type({SDL_SCANCODE_RETURN});
    EXPECT_EQ(input(""), c.line);
    EXPECT_EQ(console.cursorX, 0);
    EXPECT_EQ(console.cursorY, fontHeight());
  }
}

TEST_F(ConsoleTest, InputShowsThePromptAndTheLineAndMovesToTheNextLine) {
  graphics(200, 100, 0, 2);
  locate(0, 20);
  type({SDL_SCANCODE_H, SDL_SCANCODE_I, SDL_SCANCODE_RETURN});
  EXPECT_EQ(input("Name? "), "hi");
  const int h = fontHeight(), prompt = stringWidth("Name? ");
  EXPECT_GT(litPixels(0, 20, prompt, 20 + h), 0);
  EXPECT_GT(litPixels(prompt, 20, prompt + stringWidth("hi"), 20 + h), 0);
  EXPECT_EQ(litPixels(prompt + stringWidth("hi"), 20, 200, 20 + h), 0); // no cursor left behind
  EXPECT_EQ(console.cursorY, 20 + h);
}

// A clock that runs 10 ms a reading: it lets go of the held key at 450 ms and
// presses Enter at 600 ms.
uint32_t fakeNow = 0;
uint32_t heldKeyClock() {
  fakeNow += 10;
  // The equality tests hit exactly once, because the time starts at 0 and grows in steps of 10.
  if (fakeNow == 450) pushKey(SDL_SCANCODE_A, false);
  if (fakeNow == 600) pushKey(SDL_SCANCODE_RETURN, true);
  return fakeNow;
}

// The press is taken at 20, so repeats fall at 20 + 280 = 300 and then 40 apart. The next after
// 420 would be 460, past the release at 450, which leaves one a plus four repeats.
TEST_F(ConsoleTest, AHeldKeyTypesOnceThenAfter280MsThenEvery40Ms) {
  graphics(200, 100, 0, 2);
  fakeNow = 0;
  setConsoleClock(heldKeyClock);
  pushKey(SDL_SCANCODE_A, true);
  // Taken at 20 ms and held until 450 ms: again at 300, 340, 380 and 420.
  EXPECT_EQ(input(""), "aaaaa");
}

TEST_F(ConsoleTest, ClosingTheWindowDuringInputEndsTheProgramQuietly) {
  graphics(200, 100, 0, 2);
  type({SDL_SCANCODE_A});
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = windowId;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  // No Enter is queued, so the close event alone can end Input. A push that failed would leave the
  // test waiting, hence the assertion before the call.
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  try {
    input("");
    ADD_FAILURE() << "Input returned";
  } catch (const tvEx& ex) {
    // A null message is what marks a quiet end, as opposed to a runtime error with a text.
    EXPECT_EQ(ex.message, nullptr);
  }
  recover();
}

} // namespace
