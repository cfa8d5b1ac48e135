// Glyphs drawn into their cells, checked against FreeType's own rendering.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codecs/font_rasterizer.h"
#include "tests/support/temp_path.h"

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The face with its line spacing (hhea ascender and descender) set to 16 font
// units: asked for a cell, it scales every outline a hundred times past it.
std::string writeFaceWithTinyLineSpacing(const std::string& path) {
  std::ifstream in(kDejaVu, std::ios::binary);
  std::vector<char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto be = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
  };
  const uint32_t tables = be(4, 2);
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t entry = 12 + 16 * size_t(i);
    if (std::string(&b[entry], 4) != "hhea") continue;
    const size_t hhea = be(entry + 8, 4);
    b[hhea + 4] = 0, b[hhea + 5] = 16; // ascender
    b[hhea + 6] = 0, b[hhea + 7] = 0;  // descender
  }
  std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
  return path;
}

// What the glyph's whole monochrome render shows inside a w x h cell whose
// baseline lies `ascent` rows from the top.
std::vector<uint8_t> wholeRenderCropped(const std::string& path, int height, int byte, int w, int h) {
  FT_Library lib;
  FT_Face face;
  std::vector<uint8_t> cell(size_t(w) * size_t(h));
  if (FT_Init_FreeType(&lib)) return cell;
  if (!FT_New_Face(lib, path.c_str(), 0, &face)) {
    FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_CELL, 0, FT_Long(height) * 64, 0, 0};
    FT_Request_Size(face, &req);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const int ascent = std::clamp(int((face->size->metrics.ascender + 32) >> 6), 0, h);
    if (!FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(byte)), FT_LOAD_TARGET_MONO) &&
        !FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      for (int y = 0; y < int(bm.rows); ++y)
        for (int x = 0; x < int(bm.width); ++x) {
          const int cx = face->glyph->bitmap_left + x, cy = ascent - face->glyph->bitmap_top + y;
          if (cx >= 0 && cx < w && cy >= 0 && cy < h && (bm.buffer[y * bm.pitch + (x >> 3)] >> (7 - (x & 7))) & 1)
            cell[size_t(cy) * size_t(w) + size_t(cx)] = 0xFF;
        }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return cell;
}

TEST(FontRasterizer, OutlinesFarPastTheirCellDrawWhatTheirWholeRenderShowsThere) {
  if (!std::ifstream(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
  const std::string path = writeFaceWithTinyLineSpacing(torva::test::tempPath("tall.ttf"));
  for (int height : {12, 18}) {
    auto r = platform::FontRasterizer::open({path, 0}, height, false, false, false);
    ASSERT_NE(r, nullptr);
    for (int byte : {'A', 'g', 'W', '@', '|'}) {
      SCOPED_TRACE(std::string(1, char(byte)) + " at " + std::to_string(height));
      const int w = r->charWidth(byte), h = r->height();
      ASSERT_GT(w, 40 * height); // the advance is as far past the cell as the outline
      std::vector<uint8_t> cell(size_t(w) * size_t(h));
      r->drawChar(byte, cell.data(), w);
      const std::vector<uint8_t> expected = wholeRenderCropped(path, height, byte, w, h);
      size_t differ = 0, lit = size_t(std::count(expected.begin(), expected.end(), 0xFF));
      for (size_t i = 0; i < cell.size(); ++i) differ += cell[i] != expected[i];
      // The rasteriser splits a render this large into bands, which can set a
      // lone pixel of a thin crossing differently; anything misplaced differs
      // by whole strokes.
      EXPECT_LE(differ, lit / 200) << differ << " of " << lit;
      EXPECT_GT(lit, 0u);
    }
  }
  std::remove(path.c_str());
}

} // namespace
