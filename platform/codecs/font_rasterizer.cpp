// Font faces through fontconfig, glyphs through FreeType in monochrome.
#include "platform/codecs/font_rasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

// Monospace faces of the font packages the install script brings, tried in order
// when fontconfig gives nothing.
const char* const kFallbackFaces[] = {
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
};

// One FreeType instance serves the whole process, made at the first call. It stays null when
// initialisation fails, so callers test it before use. Rasterizers must be gone before it is
// destroyed at exit, since FT_Done_FreeType also discards the faces still open.
FT_Library library() {
  struct Holder {
    FT_Library lib = nullptr;
    Holder() {
      if (FT_Init_FreeType(&lib)) lib = nullptr;
    }
    ~Holder() {
      if (lib) FT_Done_FreeType(lib);
    }
  };
  static Holder holder;
  return holder.lib;
}

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page defines no character.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Outside 0x80 to 0x9F a Windows-1252 byte equals its Unicode value, so 0xE9 stays 0xE9 while 0x80
// becomes 0x20AC. The mask lets a negative char in: -128 is read as 0x80. Undefined bytes and 0x7F
// give 0.
uint32_t codePoint(int byte) {
  byte &= 0xFF;
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte == 0x7F ? 0 : uint32_t(byte);
}

// Tries the file's first face and closes it again, which shows that FreeType can read the file.
bool openable(const std::string& path) {
  FT_Face face;
  if (!library() || FT_New_Face(library(), path.c_str(), 0, &face)) return false;
  FT_Done_Face(face);
  return true;
}

} // namespace

// Owns the face, so each early return in open() after the face is opened also closes it.
struct FontRasterizer::Impl {
  FT_Face face = nullptr;
  bool emboldened = false;
  bool slanted = false;
  bool underline = false;
  // Rows counted from the top of the cell.
  int underlineTop = 0, underlineRows = 0;
  ~Impl() {
    if (face) FT_Done_Face(face);
  }
};

FontFace FontRasterizer::findFamily(const std::string& family, bool bold, bool italic) {
  FontFace found;
  if (FcInit()) {
    FcPattern* pattern = FcPatternCreate();
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch, which expects a completed pattern. The
    // match is the nearest font, not necessarily one of the family asked for.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // The file name belongs to the match, so it is copied into a string before the pattern is
        // destroyed.
        found = {reinterpret_cast<const char*>(file), index};
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  if (!found.path.empty() && openable(found.path)) return found;
  for (const char* path : kFallbackFaces)
    if (openable(path)) return {path, 0};
  return {};
}

std::string FontRasterizer::familyOf(const std::string& path) {
  FT_Face face;
  if (!library() || FT_New_Face(library(), path.c_str(), 0, &face)) return {};
  std::string family = face->family_name ? face->family_name : "";
  FT_Done_Face(face);
  return family;
}

std::unique_ptr<FontRasterizer> FontRasterizer::open(const FontFace& where, int height, bool bold,
                                                     bool italic, bool underline) {
  if (!library() || where.path.empty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  if (FT_New_Face(library(), where.path.c_str(), where.index, &impl->face)) {
    // Keeps the destructor from closing a face that was never opened.
    impl->face = nullptr;
    return nullptr;
  }
  FT_Face face = impl->face;
  if (!FT_IS_SCALABLE(face)) return nullptr;
  // A height as the program gives it is the whole cell; a negative one is the
  // character size without the leading; 0 takes the default size.
  const int cell = height > 0 ? height : height < 0 ? -height : 12;
  // Sizes are in 1/64 pixel and the zero resolutions leave them as pixels: height 16 asks for a
  // cell of 1024, height -16 for a nominal size of 1024.
  FT_Size_RequestRec req{height < 0 ? FT_SIZE_REQUEST_TYPE_NOMINAL : FT_SIZE_REQUEST_TYPE_CELL, 0,
                         FT_Long(cell) * 64, 0, 0};
  if (FT_Request_Size(face, &req)) return nullptr;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  // Styles are synthesised just where the face lacks them; a bold face would otherwise be
  // thickened twice.
  impl->emboldened = bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  impl->slanted = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
  impl->underline = underline;

  std::unique_ptr<FontRasterizer> r(new FontRasterizer(std::move(impl)));
  const FT_Size_Metrics& m = face->size->metrics;
  // Rounds up so no row is lost: ascender 930 and descender -250 span 1180 units, or 18.4 pixels,
  // giving 19 rows. The ascent below is rounded to the nearest row, 15 here.
  r->height_ = height < 0 ? int((m.ascender - m.descender + 63) >> 6) : cell;
  r->ascent_ = std::clamp(int((m.ascender + 32) >> 6), 0, r->height_);
  const double scale = double(m.y_scale) / 65536.0 / 64.0; // font units to pixels
  // A thin line still gets one row.
  r->impl_->underlineRows = std::max(1, int(std::lround(face->underline_thickness * scale)));
  // The position is the stroke's centre and is negative below the baseline, so subtracting it
  // moves down. With ascent 12, position -2 pixels and one row, the underline starts at row 14.
  // The clamp keeps it inside the cell.
  r->impl_->underlineTop = std::clamp(r->ascent_ - int(std::lround(face->underline_position * scale)) -
                                          r->impl_->underlineRows / 2, 0, std::max(0, r->height_ - 1));
  // Runs after the size and style flags are set, since loadGlyph() depends on both. A glyph that
  // fails to load keeps width 0, and drawChar() then draws nothing for it.
  for (int c = 0; c < 256; ++c) {
    if (!r->loadGlyph(c)) continue;
    // Emboldening the outline leaves the advance alone, so the extra pixel is added here.
    r->widths_[c] = int((face->glyph->advance.x + 32) >> 6) + (r->impl_->emboldened ? 1 : 0);
  }
  return r;
}

FontRasterizer::FontRasterizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontRasterizer::~FontRasterizer() = default;

int FontRasterizer::maxCharWidth() const {
  return *std::max_element(widths_ + firstChar(), widths_ + lastChar() + 1);
}

// Leaves the glyph in the face's single slot, replacing the previous one. Though const, it changes
// shared state, so one rasterizer must not be used from two threads at once.
bool FontRasterizer::loadGlyph(int byte) const {
  FT_Face face = impl_->face;
  FT_UInt index = FT_Get_Char_Index(face, codePoint(byte));
  if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO)) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // 64 units widen the strokes by one pixel, horizontally only.
    if (impl_->emboldened) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
    if (impl_->slanted) FT_GlyphSlot_Oblique(slot);
  }
  return true;
}

// Only sets pixels and never clears any, so the caller supplies a blank cell. Pitch is the byte
// step from one row to the next.
void FontRasterizer::drawChar(int byte, uint8_t* cell, int pitch) const {
  const int w = charWidth(byte), h = height_;
  if (w <= 0 || h <= 0) return;
  const bool drawn = loadGlyph(byte);
  if (drawn && outlineFarLargerThanCell(w, h)) {
    drawClipped(cell, pitch, w, h);
  } else if (drawn && !FT_Render_Glyph(impl_->face->glyph, FT_RENDER_MODE_MONO)) {
    const FT_GlyphSlot slot = impl_->face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    // bitmap_top counts rows up from the baseline: with ascent 12 and bitmap_top 9 the glyph
    // starts at row 3.
    const int left = slot->bitmap_left, top = ascent_ - slot->bitmap_top;
    for (int y = 0; y < int(b.rows); ++y) {
      const int cy = top + y;
      if (cy < 0 || cy >= h) continue;
      const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
      for (int x = 0; x < int(b.width); ++x) {
        const int cx = left + x;
        if (cx < 0 || cx >= w) continue;
        // Monochrome rows hold eight pixels a byte, leftmost in the highest bit: x = 10 is bit 5
        // of byte 1. Other bitmaps are read as one byte a pixel and cut at half intensity.
        bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
        if (on) cell[ptrdiff_t(cy) * pitch + cx] = 0xFF;
      }
    }
  }
  // Spans the full cell width so neighbouring characters join, and is drawn even when the glyph
  // could not be.
  if (impl_->underline) {
    for (int y = impl_->underlineTop; y < std::min(h, impl_->underlineTop + impl_->underlineRows); ++y)
      std::fill_n(cell + ptrdiff_t(y) * pitch, w, uint8_t(0xFF));
  }
}

// A damaged face can give an outline thousands of pixels across for a cell a
// few pixels high. Rendered whole, its bitmap takes tens of megabytes for
// each character, and all but the cell is thrown away; such an outline is
// rendered straight into a bitmap of the cell's own size instead.
bool FontRasterizer::outlineFarLargerThanCell(int w, int h) const {
  const FT_GlyphSlot slot = impl_->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // Edges are widened to whole pixels: xMin -10 and xMax 70 run from pixel -1 to 2, so 3 across.
  // 64-bit arithmetic keeps the product of huge extents from overflowing.
  const int64_t across = ((int64_t(box.xMax) + 63) >> 6) - (int64_t(box.xMin) >> 6);
  const int64_t down = ((int64_t(box.yMax) + 63) >> 6) - (int64_t(box.yMin) >> 6);
  // Small cells count as 4096 pixels, so an 8 by 16 cell takes this path only above 65536 pixels.
  return across * down > 16 * std::max<int64_t>(int64_t(w) * h, 4096);
}

// Shifts the outline in the glyph slot itself, so the glyph must be loaded anew before each call.
void FontRasterizer::drawClipped(uint8_t* cell, int pitch, int w, int h) const {
  FT_Outline& outline = impl_->face->glyph->outline;
  // Rows are padded to whole bytes, two for a width of 10, and start out zeroed.
  std::vector<uint8_t> bits(size_t((w + 7) / 8) * size_t(h));
  FT_Bitmap target{};
  target.rows = unsigned(h);
  target.width = unsigned(w);
  target.pitch = (w + 7) / 8;
  target.buffer = bits.data();
  target.num_grays = 2;
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  // The bitmap's bottom row is the cell's last: the baseline lies ascent rows
  // from the top.
  FT_Outline_Translate(&outline, 0, FT_Pos(h - ascent_) * 64);
  // On failure the cell is left untouched.
  if (FT_Outline_Get_Bitmap(library(), &outline, &target)) return;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((bits[size_t(y) * size_t(target.pitch) + size_t(x >> 3)] >> (7 - (x & 7))) & 1)
        cell[ptrdiff_t(y) * pitch + x] = 0xFF;
}

} // namespace platform
