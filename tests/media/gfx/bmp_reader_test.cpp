// Our BMP reader on small files written here: the forms current editors write
// (V4 and V5 headers, bit-field masks, run-length data), the same files damaged
// field by field and cut short, and loading them as canvases.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "image_fixtures.h"
#include "media/gfx/bmp_file.h"
#include "media/gfx/graphics_device.h"
#include "tests/media/gfx/bmp_writer.h"

using namespace bmp_writer;

namespace {

// One pixel to check. The colour is what comes out after palette, masks and widening to 8 bits a
// channel, not the stored value.
struct Expected {
  int x, y; // from the top left
  uint32_t argb;
};

// The decoded rows lie bottom first, so y is turned over: in a 2 x 2 picture the top right pixel
// (1, 0) is at (1 * 2 + 1) * 4 = byte 12. The bytes are blue, green, red, alpha and are joined to
// 0xAARRGGBB. The position is not checked.
uint32_t pixelOf(const BmpPixels& b, int x, int y) {
  const uint8_t* p = &b.bgra[(size_t(b.height - 1 - y) * size_t(b.width) + size_t(x)) * 4];
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

bool decodes(const std::vector<uint8_t>& bytes) {
  BmpPixels out;
  return decodeBmp(bytes.data(), bytes.size(), out);
}

} // namespace

TEST(BmpReader, ReadsHeadersMasksPalettesAndRuns) {
  // A negative height means the top row is stored first; the decoded height is still 2. A row of
  // three pixels takes 9 bytes and is padded to 12.
  BmpParts topDown24;
  topDown24.headerSize = 108, topDown24.width = 3, topDown24.height = -2;
  topDown24.data = {0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0, 0, 0, // top row, padded
                    0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  BmpParts shuffled; // 40-byte header, masks after it, no alpha mask
  shuffled.width = 1, shuffled.bits = 32, shuffled.compression = kBitFields;
  // Red sits in the highest byte here, so 0x112233AB gives red 0x11, green 0x22 and blue 0x33. No
  // mask covers 0xAB, so it is dropped and the pixel comes out opaque.
  shuffled.masks[0] = 0xFF000000, shuffled.masks[1] = 0x00FF0000, shuffled.masks[2] = 0x0000FF00;
  putPixels32(shuffled.data, {0x112233AB});
  BmpParts rgb565;
  rgb565.headerSize = 124, rgb565.width = 3, rgb565.bits = 16, rgb565.compression = kBitFields;
  rgb565.masks[0] = 0xF800, rgb565.masks[1] = 0x07E0, rgb565.masks[2] = 0x001F;
  // The third pixel is 0x0010, blue 16 of 31. It must widen to 16 * 255 / 31, about 132 or 0x84; a
  // plain shift by three would give 128. Two bytes pad the row to 8.
  rgb565.data = {0x00, 0xF8, 0xE0, 0x07, 0x10, 0x00, 0, 0};
  BmpParts paletted;
  paletted.headerSize = 124, paletted.width = 4, paletted.bits = 8, paletted.colorsUsed = 3;
  paletted.palette = {0x0000FF, 0x00FF00, 0xFF0000};
  paletted.data = {0, 1, 2, 1};
  BmpParts oneBit;
  oneBit.headerSize = 124, oneBit.width = 10, oneBit.bits = 1;
  oneBit.palette = {0x000000, 0xFFFFFF};
  // The highest bit is the leftmost pixel. Pixels 8 and 9 come from the top two bits of the second
  // byte, and the row is padded to four bytes.
  oneBit.data = {0b10110011, 0b10000000, 0, 0};
  BmpParts rle4;
  rle4.width = 6, rle4.bits = 4, rle4.compression = kRle4;
  rle4.palette = std::vector<uint32_t>(16, 0x444444);
  rle4.palette[1] = 0x0000FF, rle4.palette[2] = 0x00FF00;
  // A run alternates the two halves of its byte, so 3, 0x12 gives 1 2 1. The literal packs its
  // three pixels into two bytes, already an even count, so no padding follows.
  rle4.data = {3, 0x12, 0, 3, 0x02, 0x10, 0, 1}; // 1 2 1, then 0 2 1 literally

  // The first three are the palette of rle8(). Pixels that its move jumps over come out black, not
  // as palette entry 0, which is 0x102030.
  const uint32_t c0 = 0xFF102030, c1 = 0xFFFF0000, c2 = 0xFF00FF00, black = 0xFF000000;
  struct Case {
    const char* name;
    BmpParts parts;
    int width, height;
    bool hasAlpha;
    std::vector<Expected> pixels;
  } cases[] = {
      {"V5, 32 bits with an alpha mask", v5Argb(), 2, 2, true,
       {{0, 0, 0x400000FF}, {1, 0, 0x00FFFFFF}, {0, 1, 0x80FF0000}, {1, 1, 0xFF00FF00}}},
      {"V4, 24 bits, top-down", topDown24, 3, 2, false,
       {{0, 0, 0xFF030201}, {1, 0, 0xFF302010}, {2, 0, 0xFFFFFFFF}, {0, 1, 0xFFCCBBAA}}},
      {"masks after a 40-byte header, no alpha mask", shuffled, 1, 1, true, {{0, 0, 0xFF112233}}},
      {"16 bits 5-6-5", rgb565, 3, 1, false, {{0, 0, 0xFFFF0000}, {1, 0, 0xFF00FF00}, {2, 0, 0xFF000084}}},
      {"V5, 8 bits, three colours", paletted, 4, 1, false,
       {{0, 0, 0xFF0000FF}, {1, 0, 0xFF00FF00}, {2, 0, 0xFFFF0000}, {3, 0, 0xFF00FF00}}},
      {"V5, 1 bit", oneBit, 10, 1, false,
       {{0, 0, 0xFFFFFFFF}, {1, 0, black}, {3, 0, 0xFFFFFFFF}, {4, 0, black}, {8, 0, 0xFFFFFFFF}, {9, 0, black}}},
      {"RLE8: run, literal, end of line, move", rle8(), 6, 3, false,
       {{0, 2, c1}, {2, 2, c1}, {3, 2, c2}, {4, 2, c0}, {5, 2, c2},
        {0, 1, c2}, {1, 1, black}, {5, 1, black},
        {3, 0, black}, {4, 0, c1}, {5, 0, c1}}},
      {"RLE4: run and literal", rle4, 6, 1, false,
       {{0, 0, 0xFF0000FF}, {1, 0, 0xFF00FF00}, {2, 0, 0xFF0000FF}, {3, 0, 0xFF444444}, {4, 0, 0xFF00FF00},
        {5, 0, 0xFF0000FF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = bmpBytes(c.parts);
    BmpPixels out;
    ASSERT_TRUE(decodeBmp(bytes.data(), bytes.size(), out));
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.hasAlpha, c.hasAlpha);
    for (const Expected& e : c.pixels)
      EXPECT_EQ(pixelOf(out, e.x, e.y), e.argb) << "at " << e.x << "," << e.y;
    // Cut anywhere, the file is refused.
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_FALSE(decodes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(n)))) << "cut to " << n;
  }
}

TEST(BmpReader, RefusesEveryDamagedField) {
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  // Writes little-endian at an offset from the start of the file. After the 14-byte file header
  // come the header size at 14, width 18, height 22, planes 26, bits 28, compression 30, data size
  // 34, colours used 46 and the masks from 54.
  auto set32 = [](size_t at, uint32_t v) {
    return Edit([=](std::vector<uint8_t>& b) {
      for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    });
  };
  auto set16 = [](size_t at, uint32_t v) {
    return Edit([=](std::vector<uint8_t>& b) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); });
  };
  auto setByte = [](size_t at, uint8_t v) { return Edit([=](std::vector<uint8_t>& b) { b[at] = v; }); };
  const std::vector<uint8_t> v5 = bmpBytes(v5Argb()), rle = bmpBytes(rle8());
  // File header, 40-byte info header and three palette entries: the run-length data starts at 66.
  // Its bytes 0 and 1 are the first run's count and colour, 14 and 15 the move's steps right and
  // up.
  const size_t rleData = 14 + 40 + 3 * 4;
  // Both files must decode undamaged, or the refusals below would prove nothing about the edited
  // field.
  ASSERT_TRUE(decodes(v5));
  ASSERT_TRUE(decodes(rle));
  // Each edit breaks one rule. A first run of 4 plus the literal of 3 makes 7 pixels in a row of
  // 6. Colour 3 is outside a palette of 0 to 2. A move up by 2 from the middle row lands on row 3
  // of rows 0 to 2. INT_MIN has no positive counterpart, so it cannot be negated into a top-down
  // height.
  struct Case {
    const char* name;
    const std::vector<uint8_t>& base;
    Edit edit;
  } cases[] = {
      {"no BM signature", v5, setByte(1, 'A')},
      {"header size 41", v5, set32(14, 41)},
      {"two planes", v5, set16(26, 2)},
      {"width 0", v5, set32(18, 0)},
      {"negative width", v5, set32(18, uint32_t(-2))},
      {"height 0", v5, set32(22, 0)},
      {"height of the most negative value", v5, set32(22, uint32_t(INT_MIN))},
      {"wider than any surface", v5, set32(18, 40000)},
      {"too many pixels for any surface", v5,
       [&](std::vector<uint8_t>& b) { set32(18, 30000)(b), set32(22, 30000)(b); }},
      {"24 bits with masks", v5, set16(28, 24)},
      {"unknown compression", v5, set32(30, 7)},
      {"data offset at the end", v5, set32(10, uint32_t(v5.size()))},
      {"data offset inside the headers", v5, set32(10, 60)},
      {"overlapping masks", v5, set32(58, 0x00FFFF00)},
      {"mask with a gap", v5, set32(54, 0x00F30000)},
      {"16-bit masks beyond 16 bits", v5, [&](std::vector<uint8_t>& b) { set16(28, 16)(b), set32(54, 0x1F0000)(b); }},
      {"run past the end of a row", rle, setByte(rleData, 7)},
      {"literal run past the end of a row", rle, setByte(rleData, 4)},
      {"colour outside the palette", rle, setByte(rleData + 1, 3)},
      {"move past the top", rle, setByte(rleData + 15, 9)},
      {"move past the right", rle, setByte(rleData + 14, 200)},
      {"run-length rows top-down", rle, set32(22, uint32_t(-3))},
      {"RLE8 at 4 bits", rle, set16(28, 4)},
      {"more colours than 8 bits hold", rle, set32(46, 257)},
      {"compressed size past the end", rle, set32(34, 1000)},
      {"compressed size short of the end mark", rle, set32(34, 18)},
      {"rows past the top", rle, setByte(rleData + 15, 2)},
  };
  for (const Case& c : cases) {
    // Edits a copy, since several cases share each base file.
    std::vector<uint8_t> bytes = c.base;
    c.edit(bytes);
    EXPECT_FALSE(decodes(bytes)) << c.name;
  }
}

TEST(BmpReader, FilesFreeImageRefusesLoadAsCanvases) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("torva_bmp_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  writeFile((dir / "v5.bmp").string(), bmpBytes(v5Argb()));
  writeFile((dir / "rle8.bmp").string(), bmpBytes(rle8()));
  std::vector<uint8_t> damaged = bmpBytes(rle8());
  // The last two bytes are 0, 1. What remains ends in an end of line, with all pixels already
  // given, so only the missing mark can make it fail.
  damaged.resize(damaged.size() - 2); // no end mark
  writeFile((dir / "damaged.bmp").string(), damaged);
  {
    GraphicsDevice device(nullptr, std::make_unique<platform::NullDisplay>(64, 48));
    // The fast read is made between lock and unlock, and the value is kept in a local so that the
    // canvas is unlocked before returning.
    auto pixel = [](Canvas* c, int x, int y) {
      c->lock();
      const uint32_t v = c->getPixelFast(x, y);
      c->unlock();
      return v;
    };
    Canvas* v5 = device.loadCanvas((dir / "v5.bmp").string(), 0);
    ASSERT_NE(v5, nullptr);
    // The file stores 0x400000FF here; without the alpha flag the pixel comes out opaque.
    EXPECT_EQ(pixel(v5, 0, 0), 0xFF0000FFu);
    Canvas* v5Alpha = device.loadCanvas((dir / "v5.bmp").string(), kCanvasAlphaTexture);
    ASSERT_NE(v5Alpha, nullptr);
    EXPECT_EQ(pixel(v5Alpha, 0, 0), 0x400000FFu); // 32 bits: the file's alpha stays
    Canvas* rle = device.loadCanvas((dir / "rle8.bmp").string(), 0);
    ASSERT_NE(rle, nullptr);
    EXPECT_EQ(rle->getWidth(), 6);
    // The alpha byte is masked off, so only the colour counts. The top right and bottom left
    // pixels are both palette colour 1, and checking both ends shows that the rows are not dropped
    // or shifted.
    EXPECT_EQ(pixel(rle, 5, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixel(rle, 0, 2) & 0xFFFFFF, 0xFF0000u);
    // Damage has to end in a null canvas and not in a partly filled one.
    EXPECT_EQ(device.loadCanvas((dir / "damaged.bmp").string(), 0), nullptr);
  }
  fs::remove_all(dir);
}
