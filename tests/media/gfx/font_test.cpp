// Fonts: loading by name and by file, measuring, the atlas, rendering.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "canvas_fixture.h"
#include "media/gfx/graphics_device.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The display given here is a NullDisplay, so only its size matters to the font tests: the default
// is large, and the atlas test asks for a narrow one.
std::unique_ptr<GraphicsDevice> makeDevice(int w = 400, int h = 300) {
  return std::make_unique<GraphicsDevice>(nullptr, std::make_unique<NullDisplay>(w, h));
}

// Counts exact matches of all four channels, so a blended or slightly different shade is not
// included.
int countPixels(Canvas& c, uint32_t argb) {
  int n = 0;
  for (int y = 0; y < c.getHeight(); ++y)
    for (int x = 0; x < c.getWidth(); ++x) n += pixelAt(c, x, y) == argb;
  return n;
}

} // namespace

// The face is cut at the first dot of the whole string and starts after the last separator of
// either kind. So "fonts/My.Font.ttf" gives "My", while "./a.ttf" begins with its first dot and
// gives an empty face. A name without an extension is a face only and leaves the file empty.
TEST(FontNames, Parsing) {
  struct Case {
    const char *name, *file, *face;
  } cases[] = {
      {"Arial", "", "Arial"},
      {"fonts/My.Font.ttf", "fonts/My.Font.ttf", "My"},
      {"./a.ttf", "./a.ttf", ""},
      {"missing.ttf", "missing.ttf", "missing"},
      {"C:\\Windows\\Fonts\\Tahoma.ttf", "C:\\Windows\\Fonts\\Tahoma.ttf", "Tahoma"},
  };
  for (const Case& c : cases) {
    FontName n = parseFontName(c.name);
    EXPECT_EQ(n.file, c.file) << c.name;
    EXPECT_EQ(n.face, c.face) << c.name;
  }
}

TEST(Fonts, BlackTextDrawsAsNearBlack) {
  auto d = makeDevice();
  Font* f = d->loadFont(kDejaVu, 16, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->getHeight(), 16);
  EXPECT_EQ(d->fontFiles().count(kDejaVu), 1u); // registered with this device
  Canvas* c = d->createCanvas(200, 20, 0);
  c->setColor(0xFF808080);
  c->rect(0, 0, 200, 20, true);
  c->setFont(f);
  c->setColor(0);
  c->text(2, 2, "Hello, World");
  // Text in colour 0 must land as 0xFF000010, and no pixel may be pure black. The grey fill
  // beforehand keeps the background out of both counts.
  EXPECT_GT(countPixels(*c, 0xFF000010), 40);
  EXPECT_EQ(countPixels(*c, 0xFF000000), 0);
  c->setColor(0xFFFF0000); // and coloured text in its colour only
  c->rect(0, 0, 200, 20, true);
  c->setColor(0xFF00FF00);
  c->text(2, 2, "Hello");
  // The two counts add up to all 4000 pixels only if no glyph edge was blended into a third
  // colour.
  EXPECT_EQ(countPixels(*c, 0xFF00FF00) + countPixels(*c, 0xFFFF0000), 200 * 20);
}

TEST(Fonts, Measuring) {
  auto d = makeDevice();
  Font* f = d->loadFont(kDejaVu, 20, 0);
  ASSERT_NE(f, nullptr);
  const int def = f->getDefaultChar();
  // The characters of a font form a half-open range from getFirstChar up to but not including
  // getEndChar, and the default character has to lie inside it.
  EXPECT_GE(def, f->getFirstChar());
  EXPECT_LT(def, f->getEndChar());
  EXPECT_LT(f->getFirstChar(), 'A');
  EXPECT_EQ(f->getCharWidth(5), f->getCharWidth(def)); // below the first character
  EXPECT_FALSE(f->isPrintable(5));
  EXPECT_TRUE(f->isPrintable('A'));
  EXPECT_EQ(f->stringWidth(""), 0);
  // A character outside the range still takes up room: the final \x05 is measured with the default
  // character's width.
  EXPECT_EQ(f->stringWidth("Wil\x05"), f->getCharWidth('W') + f->getCharWidth('i') + f->getCharWidth('l') + f->getCharWidth(def));
  int widest = 0;
  for (int ch = f->getFirstChar(); ch < f->getEndChar(); ++ch) widest = std::max(widest, f->getCharWidth(ch));
  EXPECT_EQ(f->getWidth(), widest);
  EXPECT_GT(f->getCharWidth('W'), f->getCharWidth('i')); // a proportional face
  Font* mono = d->getDefaultFont();
  EXPECT_EQ(mono->getCharWidth('W'), mono->getCharWidth('i'));
}

TEST(Fonts, AtlasWrapsOnANarrowDisplayAndScratchGrows) {
  auto d = makeDevice(64, 48);
  Font* f = d->loadFont(kDejaVu, 14, 0);
  ASSERT_NE(f, nullptr);
  Canvas* atlas = f->getAtlas();
  EXPECT_LE(atlas->getWidth(), 64);
  // At 14 pixels a row, a height above 140 means more than ten rows of cells; the remainder check
  // below shows that no row is cut short.
  EXPECT_GT(atlas->getHeight(), 14 * 10); // many rows of cells
  EXPECT_EQ(atlas->getHeight() % 14, 0);
  for (int ch = f->getFirstChar() + 1; ch < f->getEndChar(); ++ch) {
    // A cell offset packs x into the upper 16 bits and y into the lower 16. In one row each x is
    // the previous x plus the previous width; a change of y must restart at x 0.
    int prev = f->getCellOffset(ch - 1), cur = f->getCellOffset(ch);
    bool sameRow = (prev & 0xFFFF) == (cur & 0xFFFF);
    if (sameRow) EXPECT_EQ(cur >> 16, (prev >> 16) + f->getCharWidth(ch - 1));
    else EXPECT_EQ(cur >> 16, 0);
    // A cell ends within the 64 pixels of the display unless its character alone is wider than
    // that.
    EXPECT_LE((cur >> 16) + f->getCharWidth(ch), std::max(64, f->getCharWidth(ch)));
  }
  // The scratch canvas starts at the display's width. A wider string replaces it with one of
  // exactly the string's width, and a shorter string afterwards must reuse that same canvas, not
  // shrink it.
  EXPECT_EQ(f->getScratch()->getWidth(), 64);
  auto target = makeCanvas(300, 20);
  const std::string wide = "A string far wider than the display";
  f->render(*target, 0xFFFFFFFF, 0, 0, wide);
  Canvas* grown = f->getScratch();
  EXPECT_EQ(grown->getWidth(), f->stringWidth(wide));
  f->render(*target, 0xFFFFFFFF, 0, 0, "short");
  EXPECT_EQ(f->getScratch(), grown);
}

TEST(Fonts, TextClipsByCharacterAndNeedsAFont) {
  auto d = makeDevice();
  Font* f = d->getDefaultFont();
  Canvas* c = d->createCanvas(100, 30, 0);
  // Text that misses the canvas altogether must not count as a modification. Column 100 and row 30
  // are the first ones outside a 100 by 30 canvas.
  const int modified = c->getModified();
  c->text(100, 0, "past the right edge");
  c->text(0, 30, "below");
  c->text(-1000, 0, "all left of it");
  EXPECT_EQ(c->getModified(), modified);
  // Clipped text equals unclipped text blanked outside the viewport.
  Canvas* full = d->createCanvas(100, 30, 0);
  // This viewport covers columns 10 to 59, so the second canvas is drawn unclipped and then
  // cleared in columns 0 to 9 and 60 to 99. Equal pictures show that characters cut by an edge
  // keep their visible part in place.
  c->setViewport(10, 0, 50, 30);
  c->text(-3, 5, "Clipped on both sides of it");
  full->text(-3, 5, "Clipped on both sides of it");
  full->setViewport(0, 0, 10, 30);
  full->cls();
  full->setViewport(60, 0, 40, 30);
  full->cls();
  EXPECT_EQ(picture(*c), picture(*full));
  EXPECT_GT(f->getWidth(), 0);
  auto bare = makeCanvas(20, 20); // made without a device: no font
  bare->text(0, 0, "nothing");
  EXPECT_EQ(bare->getModified(), 0);
}

TEST(Fonts, MixedCasePathWithBackslashesOpens) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("torva_fonts_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Fonts");
  fs::copy_file(kDejaVu, dir / "Fonts" / "MyFace.TTF");
  const fs::path old = fs::current_path();
  // The font name below is relative, so the lookup has to begin in this directory.
  fs::current_path(dir);
  {
    auto d = makeDevice();
    Font* f = d->loadFont("fonts\\myface.ttf", 16, 0);
    ASSERT_NE(f, nullptr);
    // The device records the spelling found on disk, not the one asked for: backslash and lower
    // case have been resolved.
    EXPECT_EQ(d->fontFiles().count("Fonts/MyFace.TTF"), 1u);
    // The same glyphs as the original file.
    Font* g = d->loadFont(kDejaVu, 16, 0);
    EXPECT_EQ(f->stringWidth("Quick brown fox"), g->stringWidth("Quick brown fox"));
    EXPECT_NE(d->loadFont("missing.ttf", 16, 0), nullptr); // a face by that name, or the closest
    // The fallback for the missing file adds no entry, so only the copy and the original are
    // registered.
    EXPECT_EQ(d->fontFiles().size(), 2u);
  }
  // The working directory is restored before the tree is removed, so the process is not left in a
  // deleted directory.
  fs::current_path(old);
  fs::remove_all(dir);
}

TEST(Fonts, FreeingKeepsCanvasesOnALiveFont) {
  auto d = makeDevice();
  Font* f = d->loadFont(kDejaVu, 16, 0);
  Canvas* c = d->createCanvas(50, 20, 0);
  c->setFont(f);
  d->getBackCanvas()->setFont(f);
  // Both canvases hold this font as their current one, so freeing it has to move them to the
  // default font; otherwise the later text call would draw with a dead pointer.
  d->freeFont(f);
  EXPECT_EQ(d->verifyFont(f), nullptr);
  EXPECT_EQ(c->getFont(), d->getDefaultFont());
  EXPECT_EQ(d->getBackCanvas()->getFont(), d->getDefaultFont());
  d->freeFont(d->getDefaultFont()); // never missing
  ASSERT_NE(d->verifyFont(d->getDefaultFont()), nullptr);
  c->text(0, 0, "still draws");
  EXPECT_GT(c->getModified(), 1);
}

TEST(Fonts, StylesAreSynthesisedWhenMissing) {
  auto d = makeDevice();
  Font* plain = d->loadFont(kDejaVu, 16, 0);
  Font* bold = d->loadFont(kDejaVu, 16, 1); // a file has one face: bold is made up
  Font* under = d->loadFont(kDejaVu, 16, 4);
  ASSERT_TRUE(plain && bold && under);
  // Bold made from the plain face widens the character by one pixel, which changes every
  // measurement that includes it.
  EXPECT_EQ(bold->getCharWidth('l'), plain->getCharWidth('l') + 1);
  auto a = makeCanvas(100, 16), b = makeCanvas(100, 16);
  plain->render(*a, 0xFFFFFFFF, 0, 0, "____ ....");
  under->render(*b, 0xFFFFFFFF, 0, 0, "____ ....");
  EXPECT_NE(picture(*a), picture(*b));
}
