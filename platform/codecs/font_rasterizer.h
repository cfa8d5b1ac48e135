// Bitmap font rasterising on FreeType and fontconfig: faces found by family,
// weight and slant (or opened from a file), measured the way the run-time's
// fonts expect (a cell as high as the requested height, whole-pixel advances)
// and drawn in monochrome one character cell at a time. Characters are bytes,
// mapped to glyphs by Windows-1252.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct FontFace {
  std::string path;
  int index = 0;
};

class FontRasterizer {
public:
  // fontconfig's best face for the family; a monospace face of the installed
  // font packages when fontconfig has none, so the result only fails when no
  // font is installed at all (empty path).
  static FontFace findFamily(const std::string& family, bool bold, bool italic);
  // The family name of a font file's first face, empty when it is not a font.
  static std::string familyOf(const std::string& path);

  // Null when the face cannot be opened or scaled. Bold and italic are
  // synthesised when the face itself is not.
  static std::unique_ptr<FontRasterizer> open(const FontFace& face, int height, bool bold, bool italic,
                                              bool underline);
  ~FontRasterizer();
  FontRasterizer(const FontRasterizer&) = delete;
  FontRasterizer& operator=(const FontRasterizer&) = delete;

  int height() const { return height_; }
  int firstChar() const { return 32; }
  int lastChar() const { return 255; }
  // Drawn for bytes outside first..last (undefined in Windows-1252, so its glyph
  // is the face's missing-glyph shape).
  int defaultChar() const { return 0x7F; }
  int charWidth(int byte) const { return widths_[byte & 0xFF]; }
  int maxCharWidth() const;

  // Sets to 0xFF the bytes of the glyph's pixels in a cell charWidth(byte) wide
  // and height() high; pixels outside the cell are cut off.
  void drawChar(int byte, uint8_t* cell, int pitch) const;

private:
  struct Impl;
  explicit FontRasterizer(std::unique_ptr<Impl> impl);
  bool outlineFarLargerThanCell(int w, int h) const;
  void drawClipped(uint8_t* cell, int pitch, int w, int h) const;
  bool loadGlyph(int byte) const;

  std::unique_ptr<Impl> impl_;
  int height_ = 0;
  int ascent_ = 0;
  int widths_[256] = {};
};

} // namespace platform
