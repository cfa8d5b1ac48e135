// The image commands through their registered entries: creating, cutting and
// freeing images, handles and masks on the current buffer, tiling, grabbing,
// transforms, collisions, byte-exact BMP files, the handle checks in both modes
// of the debug flag, and the images' end at a display change.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/graphics_module.h"
#include "runtime/registry.h"
#include "tests/images/image_fixture.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/run_module.h"

namespace {

using images_test::arg;
using images_test::command;
using images_test::ImageTest;

using IntOfInt = int(int);
using VoidOfInt = void(int);

// ---- Creating, loading and freeing ----------------------------------------------------

TEST_F(ImageTest, CreatedFramesAreBlackAndAutoMidHandleCentresOnlyNewImages) {
  const int before = createImage(4, 6, 2);
  EXPECT_EQ(imageWidth(before), 4);
  EXPECT_EQ(imageHeight(before), 6);
  EXPECT_EQ(pixel(3, 5, imageBuffer(before, 1)), 0u);
  // The flag is global to the commands, so it is switched on for one creation only. The image made
  // before it must keep its handle at 0.
  command<VoidOfInt>("AutoMidHandle")(1);
  const int after = createImage(5, 7);
  command<VoidOfInt>("AutoMidHandle")(0);
  EXPECT_EQ(command<IntOfInt>("ImageXHandle")(before), 0);
  // Half of 5 x 7 in whole numbers: 5 / 2 = 2 and 7 / 2 = 3.
  EXPECT_EQ(command<IntOfInt>("ImageXHandle")(after), 2);
  EXPECT_EQ(command<IntOfInt>("ImageYHandle")(after), 3);
  // Drawn at (20, 20), the new image covers (18, 17) to (22, 23).
  paint(imageBuffer(after), 0, 0, 5, 7, 0xFFFFFF);
  draw("DrawImage", after, 20, 20);
  EXPECT_EQ(pixel(18, 17), 0xFFFFFFu);
  EXPECT_EQ(pixel(22, 23), 0xFFFFFFu);
  EXPECT_EQ(pixel(17, 17), 0u);
  EXPECT_EQ(pixel(23, 24), 0u);
}

// Frame counts that no memory could hold are refused before any frame is
// made; frames that run out of memory on the way are freed again. Either way
// the result is 0 and small images are made afterwards.
TEST_F(ImageTest, CreateImageGivesZeroWhenItsFramesCannotBeHad) {
  // Each frame has a canvas of its own, so the device's canvas count shows whether a refused image
  // left any frames behind.
  const size_t canvases = canvasCount();
  struct Case {
    // In turn: a huge frame count on a tiny image, 4 frames of 2^28 pixels, a single frame of 2^30
    // pixels, and a negative width.
    int width, height, frames;
  } refused[] = {{1, 1, 0x7fffffff}, {16384, 16384, 4}, {32768, 32768, 1}, {-4, 4, 1}};
  for (const Case& c : refused) {
    EXPECT_EQ(createImage(c.width, c.height, c.frames), 0) << c.width << " x " << c.height << " x " << c.frames;
    EXPECT_EQ(canvasCount(), canvases);
  }
  {
    // 384 frames of 256 x 256 want 48 MiB or more; 32 MiB are left.
    torva::test::AddressSpaceLimit limit(32u << 20);
    // Without a working limit the 384 frames might well be made, and the next check would fail for
    // a reason unrelated to the command. The block also ends the limit object's life before the
    // small image is made.
    ASSERT_TRUE(limit.active());
    EXPECT_EQ(createImage(256, 256, 384), 0);
  }
  EXPECT_EQ(canvasCount(), canvases);
  const int small = createImage(4, 4, 2);
  EXPECT_NE(small, 0);
  EXPECT_EQ(canvasCount(), canvases + 2);
}

// Zero frames is an accepted count and gives a real handle. The width is read from a frame, so
// asking for it fails on the frame while the image exists, and on the handle once it is freed. The
// two messages tell these cases apart.
TEST_F(ImageTest, AnImageWithoutFramesHasNoFrameToAskAbout) {
  const int image = createImage(4, 4, 0);
  ASSERT_NE(image, 0);
  expectError([&] { imageWidth(image); }, "Image frame out of range");
  freeImage(image);
  expectError([&] { imageWidth(image); }, "Image does not exist");
}

TEST_F(ImageTest, LoadImageReadsWhatSaveImageWroteAndFailsForAMissingFile) {
  const int image = createImage(6, 4);
  // Covers x 2 to 4 and y 1 to 2, so (3, 2) is a painted pixel and (1, 1) is background when the
  // file is read back.
  paint(imageBuffer(image), 2, 1, 3, 2, 0x3366CC);
  const std::string path = tempPath("load.bmp");
  ASSERT_EQ(saveImage(image, path), 1);
  // On around the load only, to show that loaded images are centred like created ones: width 6
  // gives the x handle 3.
  command<VoidOfInt>("AutoMidHandle")(1);
  const int loaded = command<int(RuntimeString*)>("LoadImage")(arg(path));
  command<VoidOfInt>("AutoMidHandle")(0);
  ASSERT_NE(loaded, 0);
  EXPECT_EQ(imageWidth(loaded), 6);
  EXPECT_EQ(command<IntOfInt>("ImageXHandle")(loaded), 3);
  EXPECT_EQ(pixel(3, 2, imageBuffer(loaded)), 0x3366CCu);
  EXPECT_EQ(pixel(1, 1, imageBuffer(loaded)), 0u);
  EXPECT_EQ(command<int(RuntimeString*)>("LoadImage")(arg(tempPath("missing.bmp"))), 0);
}

TEST_F(ImageTest, CopyImageCopiesPixelsHandlesAndMaskOfEveryFrame) {
  const int image = createImage(4, 4, 2);
  // Only frame 1 is painted, and every pixel check below uses that frame, so a copy that took just
  // the first frame would fail.
  paint(imageBuffer(image, 1), 1, 1, 2, 2, 0x00FF00);
  command<void(int, int, int)>("HandleImage")(image, 1, 2);
  command<void(int, int, int, int)>("MaskImage")(image, 0, 255, 0);
  const int copy = command<IntOfInt>("CopyImage")(image);
  ASSERT_NE(copy, 0);
  EXPECT_EQ(pixel(1, 1, imageBuffer(copy, 1)), 0x00FF00u);
  EXPECT_EQ(command<IntOfInt>("ImageXHandle")(copy), 1);
  EXPECT_EQ(command<IntOfInt>("ImageYHandle")(copy), 2);
  EXPECT_EQ(command<IntOfInt>("ImageXHandle")(image), 1); // the source's handle is back
  // The mask colour came along: the green square is transparent in the copy.
  clsColor(0, 0, 255);
  cls();
  draw("DrawImage", copy, 10, 10, 1); // the frame's corner at (9, 8)
  // This is the frame's own (0, 0), which is black. Black is drawn now because green has replaced
  // it as the mask colour.
  EXPECT_EQ(pixel(9, 8), 0u);
  // This is the frame's (1, 1), inside the green square, so the blue background shows through.
  EXPECT_EQ(pixel(10, 9), 0x0000FFu);
  EXPECT_EQ(pixel(8, 8), 0x0000FFu);
  // The copy is a copy.
  paint(imageBuffer(copy, 1), 0, 0, 4, 4, 0xFF0000);
  EXPECT_EQ(pixel(0, 0, imageBuffer(image, 1)), 0u);
}

// A 64 x 32 strip of 16 x 16 cells, each filled with its own colour.
uint32_t cellColor(int cell) { return uint32_t(0x100000 * (cell + 1) + 0x20 * cell + 7); }

TEST_F(ImageTest, LoadAnimImageCutsCellsFromTheFirstOnRowByRow) {
  const int strip = createImage(64, 32);
  // Cells are numbered along the rows, four to a row: cell 5 is column 1 of row 1, so its corner
  // is at (16, 16).
  for (int cell = 0; cell < 8; ++cell) paint(imageBuffer(strip), cell % 4 * 16, cell / 4 * 16, 16, 16, cellColor(cell));
  const std::string path = tempPath("strip.bmp");
  ASSERT_EQ(saveImage(strip, path), 1);
  // Taken while the strip image still exists, so its canvas is part of the baseline and the six
  // new frames are the only difference allowed.
  const size_t canvases = canvasCount();
  using LoadAnim = int(RuntimeString*, int, int, int, int);
  // Skips two cells and takes six, so frames 0 to 5 are cells 2 to 7. Frame 2 is cell 4, which
  // checks the step from the first row to the second.
  const int anim = command<LoadAnim>("LoadAnimImage")(arg(path), 16, 16, 2, 6);
  ASSERT_NE(anim, 0);
  EXPECT_EQ(canvasCount(), canvases + 6); // the strip is gone again
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    // Opposite corners are compared because neighbouring cells differ in colour: a cut that is off
    // by one pixel would pick up the wrong one.
    EXPECT_EQ(pixel(0, 0, imageBuffer(anim, frame)), cellColor(2 + frame));
    EXPECT_EQ(pixel(15, 15, imageBuffer(anim, frame)), cellColor(2 + frame));
  }
  EXPECT_EQ(imageWidth(anim), 16);
  expectError([&] { imageBuffer(anim, 6); }, "Image frame out of range");
  EXPECT_EQ(command<LoadAnim>("LoadAnimImage")(arg(tempPath("none.bmp")), 16, 16, 0, 1), 0);

  struct Case {
    int cellWidth, cellHeight, first, count;
    const char* message;
  };
  // The strip has 8 cells, so starting at 2 and asking for 7 needs a ninth. The zero cell width
  // fails where the cells per row are worked out.
  const Case cases[] = {{16, 16, 2, 7, "Not enough frames in bitmap"},
                        {16, 16, 0, 0, "Illegal frame count"},
                        {16, 16, -1, 1, "Illegal first frame"},
                        {0, 16, 0, 1, "Integer divide by zero"}};
  // These errors are expected with the debug flag on and off alike, unlike the handle checks
  // further down, which are silent without it.
  for (int debugFlag : {1, 0}) {
    stop();
    start(debugFlag);
    // Counted after the restart, because the earlier baseline belongs to the session that was just
    // stopped.
    const size_t fresh = canvasCount();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      expectError([&] { command<LoadAnim>("LoadAnimImage")(arg(path), c.cellWidth, c.cellHeight, c.first, c.count); },
                  c.message);
      // A refused call must also give back the bitmap it loaded before finding the fault in its
      // arguments.
      EXPECT_EQ(canvasCount(), fresh);
    }
  }
}

TEST_F(ImageTest, FreeImageOfTheCurrentBufferSelectsTheFrontBuffer) {
  const size_t canvases = canvasCount();
  const int image = createImage(8, 8, 3);
  // Selects a frame other than the first, so freeing the image has to look for the current buffer
  // among all its frames.
  setBuffer(imageBuffer(image, 2));
  freeImage(image);
  EXPECT_EQ(command<int()>("GraphicsBuffer")(), front());
  EXPECT_EQ(canvasCount(), canvases);
  freeImage(image); // no longer an image: nothing, and no message
  freeImage(12345);
  EXPECT_TRUE(debugger.events.empty());
}

// ---- Drawing --------------------------------------------------------------------------

TEST_F(ImageTest, DrawImageKeysOnTheMaskDrawBlockDoesNotAndBothSubtractTheHandle) {
  // A black 4 x 4 frame with a red 2 x 2 square in the middle. Black is the mask colour until
  // MaskImage changes it, so the border is see-through for DrawImage and solid for DrawBlock.
  const int image = createImage(4, 4);
  paint(imageBuffer(image), 1, 1, 2, 2, 0xFF0000);
  clsColor(0, 0, 255);
  cls();
  draw("DrawImage", image, 10, 10);
  EXPECT_EQ(pixel(10, 10), 0x0000FFu);
  EXPECT_EQ(pixel(11, 11), 0xFF0000u);
  draw("DrawBlock", image, 20, 10);
  EXPECT_EQ(pixel(20, 10), 0u);
  EXPECT_EQ(pixel(21, 11), 0xFF0000u);
  // With red as the mask the roles swap: the black border is drawn and the square lets the blue
  // through.
  command<void(int, int, int, int)>("MaskImage")(image, 255, 0, 0);
  draw("DrawImage", image, 30, 10);
  EXPECT_EQ(pixel(30, 10), 0u);
  EXPECT_EQ(pixel(31, 11), 0x0000FFu);
  // Handle (2, 2) and origin (5, 5): the frame's corner lands on (13, 13).
  command<void(int, int, int)>("HandleImage")(image, 2, 2);
  command<void(int, int)>("Origin")(5, 5);
  draw("DrawBlock", image, 10, 30);
  command<void(int, int)>("Origin")(0, 0);
  // The corner's x is 10 + 5 - 2 = 13 and its y is 30 + 5 - 2 = 33. The red square begins one
  // pixel further in, at (14, 34).
  EXPECT_EQ(pixel(13, 33), 0u);
  EXPECT_EQ(pixel(14, 34), 0xFF0000u);
  EXPECT_EQ(pixel(12, 33), 0x0000FFu);
  // A part of the frame only.
  command<void(int, int, int)>("HandleImage")(image, 0, 0);
  using DrawRect = void(int, int, int, int, int, int, int, int);
  // Takes the 2 x 2 part starting at (2, 2): its first pixel is the last of the red square, its
  // opposite one is black border, and (42, 42) lies just past it.
  command<DrawRect>("DrawBlockRect")(image, 40, 40, 2, 2, 2, 2, 0);
  EXPECT_EQ(pixel(40, 40), 0xFF0000u);
  EXPECT_EQ(pixel(41, 41), 0u);
  EXPECT_EQ(pixel(42, 42), 0x0000FFu);
}

TEST_F(ImageTest, TileBlockCoversOnlyTheViewportOnTheDrawImageGrid) {
  const int image = createImage(4, 4);
  paint(imageBuffer(image), 0, 0, 4, 4, 0x00FF00);
  // One red pixel in the corner of a green tile marks where each tile starts, so the phase of the
  // grid can be read from the screen.
  paint(imageBuffer(image), 0, 0, 1, 1, 0xFF0000);
  command<void(int, int, int)>("HandleImage")(image, 1, 0);
  clsColor(0, 0, 255);
  cls();
  // Covers x 10 to 29 and y 10 to 24. The tile grid starts outside it, at (9, 2), so the tiles
  // along its left edge are cut.
  command<void(int, int, int, int)>("Viewport")(10, 10, 20, 15);
  command<void(int, int)>("Origin")(3, 0);
  draw("TileBlock", image, 7, 2);
  command<void(int, int)>("Origin")(0, 0);
  command<void(int, int, int, int)>("Viewport")(0, 0, 400, 300);
  // DrawImage (7, 2) would put the frame's corner at (7 + 3 - 1, 2) = (9, 2).
  for (int y = 8; y < 27; ++y)
    for (int x = 8; x < 32; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 10 && y < 25;
      // Red falls where both distances from (9, 2) are multiples of 4, for example at (13, 10).
      // The inside test comes first, so the remainders are never taken of negative numbers.
      const uint32_t expected = !inside ? 0x0000FFu : ((x - 9) % 4 == 0 && (y - 2) % 4 == 0) ? 0xFF0000u : 0x00FF00u;
      // An assertion, so a shifted grid reports its first wrong pixel and not hundreds of them.
      ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
    }
}

TEST_F(ImageTest, GrabImageTakesWhatDrawImageWouldCover) {
  // Eight stripes one pixel wide, at x 20 to 27, each with its own colour, so a grabbed pixel's
  // colour tells which column it came from.
  for (int i = 0; i < 8; ++i) paint(front(), 20 + i, 20, 1, 8, 0x102030 * uint32_t(i + 1));
  const int image = createImage(4, 4);
  command<void(int, int, int)>("HandleImage")(image, 1, 0);
  command<void(int, int)>("Origin")(2, 0);
  command<void(int, int, int, int)>("GrabImage")(image, 20, 21, 0);
  command<void(int, int)>("Origin")(0, 0);
  // From (20 + 2 - 1, 21) on.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(x, 0, imageBuffer(image)), 0x102030u * uint32_t(x + 2)) << x;
}

// ---- Transforms -----------------------------------------------------------------------

TEST_F(ImageTest, ScaleImageWithoutFilteringMakesBlocksAndScalesTheHandle) {
  const int image = createImage(2, 2);
  const uint32_t colors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  for (int i = 0; i < 4; ++i) paint(imageBuffer(image), i % 2, i / 2, 1, 1, colors[i]);
  command<void(int, int, int)>("HandleImage")(image, 1, 1);
  // Without filtering each source pixel becomes a solid 2 x 2 block, so exact colours can be
  // compared.
  command<VoidOfInt>("TFormFilter")(0);
  command<void(int, float, float)>("ScaleImage")(image, 2, 2);
  ASSERT_EQ(imageWidth(image), 4);
  ASSERT_EQ(imageHeight(image), 4);
  EXPECT_EQ(command<IntOfInt>("ImageXHandle")(image), 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(x, y, imageBuffer(image)), colors[y / 2 * 2 + x / 2]) << x << "," << y;
}

// Does not set TFormFilter, so it depends on filtering being on when a test starts.
TEST_F(ImageTest, FilteredScalingBlendsNeighbours) {
  const int image = createImage(2, 1);
  paint(imageBuffer(image), 1, 0, 1, 1, 0xFFFFFF);
  command<void(int, float, float)>("ScaleImage")(image, 4, 1);
  ASSERT_EQ(imageWidth(image), 8);
  // Pixel 4 of 8 lies next to the border between the black and the white half. The shift keeps the
  // red channel, and only a value strictly between the two is required, not an exact one.
  const uint32_t middle = pixel(4, 0, imageBuffer(image)) >> 16;
  EXPECT_GT(middle, 0u);
  EXPECT_LT(middle, 255u);
}

TEST_F(ImageTest, RotateImageTurnsATallImageWideAboutItsHandle) {
  const int image = createImage(4, 8);
  paint(imageBuffer(image), 0, 0, 4, 8, 0xFFFFFF);
  // Puts the handle at (2, 4), the point that the picture turns about and that must land on (20,
  // 20) when it is drawn.
  command<VoidOfInt>("MidHandle")(image);
  command<VoidOfInt>("TFormFilter")(0);
  command<void(int, float)>("RotateImage")(image, 90);
  // Single-precision sine and cosine may widen each side by a pixel at each end.
  EXPECT_GE(imageWidth(image), 8);
  EXPECT_LE(imageWidth(image), 10);
  EXPECT_GE(imageHeight(image), 4);
  EXPECT_LE(imageHeight(image), 6);
  draw("DrawImage", image, 20, 20);
  // A quarter turn about (20, 20) covers roughly x 16 to 24 and y 18 to 22. These points lie
  // inside that area and the next four at least a pixel outside it, which leaves room for the
  // rounding allowed above.
  for (auto [x, y] : {std::pair{17, 19}, {22, 20}, {20, 18}, {20, 21}}) EXPECT_EQ(pixel(x, y), 0xFFFFFFu) << x << "," << y;
  for (auto [x, y] : {std::pair{14, 20}, {25, 20}, {20, 16}, {20, 23}}) EXPECT_EQ(pixel(x, y), 0u) << x << "," << y;
}

TEST_F(ImageTest, ResizeAndSingularTransforms) {
  const int image = createImage(5, 3, 2);
  command<void(int, float, float)>("ResizeImage")(image, 10, 6);
  EXPECT_EQ(imageWidth(image), 10);
  EXPECT_EQ(imageHeight(image), 6);
  // This position exists only at the new size, and in frame 1, so it shows that the second frame
  // was resized too.
  EXPECT_EQ(pixel(9, 5, imageBuffer(image, 1)), 0u);
  // A matrix without an inverse leaves the image as it was, but the current
  // buffer has left it first.
  paint(imageBuffer(image), 0, 0, 1, 1, 0xFF0000);
  setBuffer(imageBuffer(image));
  // The determinant is 1 * 4 - 2 * 2 = 0.
  command<void(int, float, float, float, float)>("TFormImage")(image, 1, 2, 2, 4);
  EXPECT_EQ(command<int()>("GraphicsBuffer")(), front());
  EXPECT_EQ(imageWidth(image), 10);
  EXPECT_EQ(pixel(0, 0, imageBuffer(image)), 0xFF0000u);
}

// ---- Collisions -----------------------------------------------------------------------

TEST_F(ImageTest, OverlapIsByBoxesCollisionByPixels) {
  // Both images are wholly black, which is the mask colour, so their boxes can overlap while no
  // solid pixels meet.
  const int a = createImage(8, 8), b = createImage(8, 8);
  using Overlap = int(int, int, int, int, int, int);
  using Collide = int(int, int, int, int, int, int, int, int);
  EXPECT_EQ(command<Overlap>("ImagesOverlap")(a, 0, 0, b, 4, 4), 1);
  EXPECT_EQ(command<Collide>("ImagesCollide")(a, 0, 0, 0, b, 4, 4, 0), 0);
  EXPECT_EQ(command<Overlap>("ImagesOverlap")(a, 0, 0, b, 8, 0), 0); // touching
  paint(imageBuffer(a), 6, 6, 1, 1, 0xFFFFFF);
  paint(imageBuffer(b), 2, 2, 1, 1, 0xFFFFFF);
  // With b at (4, 4), its pixel (2, 2) falls on a's pixel (6, 6). One step to the right it falls
  // on (7, 6) and misses.
  EXPECT_EQ(command<Collide>("ImagesCollide")(a, 0, 0, 0, b, 4, 4, 0), 1);
  EXPECT_EQ(command<Collide>("ImagesCollide")(a, 0, 0, 0, b, 5, 4, 0), 0);
  // Handles move the boxes.
  command<void(int, int, int)>("HandleImage")(b, 1, 0);
  // The handle takes back that step: 5 - 1 + 2 = 6.
  EXPECT_EQ(command<Collide>("ImagesCollide")(a, 0, 0, 0, b, 5, 4, 0), 1);

  using RectTest = int(int, int, int, int, int, int, int);
  using RectCollide = int(int, int, int, int, int, int, int, int);
  EXPECT_EQ(command<RectTest>("ImageRectOverlap")(a, 0, 0, 0, 0, 2, 2), 1);
  EXPECT_EQ(command<RectCollide>("ImageRectCollide")(a, 0, 0, 0, 0, 0, 2, 2), 0);
  // The rectangle covers 5 to 6 both ways and so contains the solid pixel at (6, 6).
  EXPECT_EQ(command<RectCollide>("ImageRectCollide")(a, 0, 0, 0, 5, 5, 2, 2), 1);
  EXPECT_EQ(command<RectTest>("ImageRectOverlap")(a, 0, 0, 8, 0, 2, 2), 0);
}

// A plain TEST without the fixture: the command works on its eight numbers and needs no image or
// open display.
TEST(ImageRectangles, RectsOverlapOnlyWhenTheyShareArea) {
  using Rects = int(int, int, int, int, int, int, int, int);
  struct Case {
    int a[4], b[4];
    int expected;
  };
  // In the fifth case the second rectangle runs from -5 up to 1, so the two share a single pixel.
  // In the last, a rectangle without width has no area to share even though it lies along the
  // other's edge.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, 1},  {{0, 0, 10, 10}, {10, 0, 5, 5}, 0}, // touching sides
      {{0, 0, 10, 10}, {0, 10, 5, 5}, 0},   {{2, 2, 1, 1}, {0, 0, 10, 10}, 1},   // one inside the other
      {{0, 0, 10, 10}, {-5, -5, 6, 6}, 1},  {{0, 0, 0, 10}, {0, 0, 10, 10}, 0},  // no width
  };
  for (const Case& c : cases)
    EXPECT_EQ(command<Rects>("RectsOverlap")(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3]),
              c.expected)
        << c.a[0] << "," << c.a[1] << " / " << c.b[0] << "," << c.b[1];
}

// ---- Files ----------------------------------------------------------------------------

TEST_F(ImageTest, SaveImageWritesA24BitBmpWithPaddedRowsBottomUp) {
  // Saves the second of two frames and leaves the first black, so ignoring the frame argument
  // would show in the bytes.
  const int image = createImage(3, 2, 2);
  const int buffer = imageBuffer(image, 1);
  const uint32_t colors[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x0A141E, 0x000000};
  for (int i = 0; i < 6; ++i) paint(buffer, i % 3, i / 3, 1, 1, colors[i]);
  const std::string path = tempPath("frame.bmp");
  ASSERT_EQ(saveImage(image, path, 1), 1);
  // A row is 3 * 3 = 9 bytes, padded to 12 because BMP rows end on a multiple of four. Two rows
  // make 24 bytes after the 54 bytes of headers, hence the file size of 78. Pixels are stored blue
  // first: 0x0A141E becomes 1E 14 0A.
  const std::vector<uint8_t> expected = {
      'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                 // file header
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,   // information header
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0xFF, 0xFF, 0xFF, 0x1E, 0x14, 0x0A, 0, 0, 0, 0, 0, 0,           // row 1
      0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0};                   // row 0
  EXPECT_EQ(torva::test::readFile(path), expected);
  EXPECT_EQ(saveImage(image, "/nonexistent-dir/x.bmp"), 0);
}

// ---- Handle checks and lifetime ---------------------------------------------------------

TEST_F(ImageTest, BadHandlesAndFramesRaiseWithTheDebugFlagAndDoNothingWithout) {
  for (int debugFlag : {1, 0}) {
    SCOPED_TRACE(debugFlag);
    stop();
    start(debugFlag);
    // Empties the log after the restart, so the checks for no events below see only what this pass
    // raises.
    debugger.events.clear();
    const int image = createImage(4, 4);
    // A handle that was valid once, to test for images already freed as well as for frames out of
    // range.
    const int stale = createImage(4, 4);
    freeImage(stale);
    const std::string path = tempPath("unwritten.bmp");
    struct Case {
      std::function<int()> call;
      const char* message;
    };
    using Collide = int(int, int, int, int, int, int, int, int);
    // Every call is wrapped to return an int so that one table serves all. The drawing commands
    // return nothing, so their wrappers give 0 themselves, and in silent mode the empty event log
    // is what tests them.
    const std::vector<Case> cases = {
        {[&] { return imageWidth(stale); }, "Image does not exist"},
        {[&] { return command<IntOfInt>("CopyImage")(stale); }, "Image does not exist"},
        {[&] { return imageBuffer(image, 1); }, "Image frame out of range"},
        {[&] { return imageBuffer(image, -1); }, "Image frame out of range"},
        {[&] { draw("DrawImage", stale, 0, 0); return 0; }, "Image does not exist"},
        {[&] { draw("TileImage", image, 0, 0, 3); return 0; }, "Image frame out of range"},
        {[&] { command<void(int, float)>("RotateImage")(stale, 45); return 0; }, "Image does not exist"},
        {[&] { return command<Collide>("ImagesCollide")(image, 0, 0, 0, image, 0, 0, 2); }, "Image frame out of range"},
        {[&] { return saveImage(stale, path); }, "Image does not exist"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      if (debugFlag) {
        expectError(c.call, c.message);
      } else {
        EXPECT_EQ(c.call(), 0);
        EXPECT_TRUE(debugger.events.empty());
      }
    }
    // A save that fails its handle check must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(ImageTest, ADisplayChangeFreesEveryImageButEndGraphicsKeepsTheFirstWindow) {
  const int firstFront = front();
  const size_t canvases = canvasCount();
  const int image = createImage(4, 4);
  command<void()>("EndGraphics")(); // no mode was set: the window and its device stay
  EXPECT_EQ(front(), firstFront);
  // The image's canvas is gone though the window stayed, so EndGraphics frees images even when it
  // changes no display.
  EXPECT_EQ(canvasCount(), canvases);
  expectError([&] { imageWidth(image); }, "Image does not exist");
  const int next = createImage(4, 4);
  graphics(64, 48, 0, 2);
  expectError([&] { imageWidth(next); }, "Image does not exist");
  // The new display must hold as many canvases as the first one did; a higher count would mean
  // that the old buffers or the image's frame had survived.
  EXPECT_EQ(canvasCount(), canvases);
}

} // namespace
