// Bitmap fonts: every character of a face rasterised once into an atlas canvas
// (white glyphs on black), and strings assembled from atlas cells with
// colour-keyed blits. The graphics device loads and frees fonts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Canvas;
class GraphicsDevice;

class Font {
public:
  // Takes the atlas (made through the device) and makes the scratch canvas.
  Font(GraphicsDevice* device, Canvas* atlas, int maxWidth, int height, int firstChar, int endChar,
       int defaultChar, std::vector<int> cellOffsets, std::vector<int> widths);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int getCharWidth(int c) const { return widths_[size_t(index(c))]; }
  int stringWidth(std::string_view s) const;
  int getWidth() const { return maxWidth_; }
  int getHeight() const { return height_; }
  bool isPrintable(int c) const { return c >= firstChar_ && c < endChar_; }
  int getFirstChar() const { return firstChar_; }
  int getEndChar() const { return endChar_; }
  int getDefaultChar() const { return defaultChar_; }
  // The atlas position of the character's cell as (x << 16) | y.
  int getCellOffset(int c) const { return cellOffsets_[size_t(index(c))]; }

  Canvas* getAtlas() const { return atlas_; }
  Canvas* getScratch() const { return scratch_; }

  // Draws s at x, y of target (its origin added, clipped to its viewport) in argb.
  void render(Canvas& target, uint32_t argb, int x, int y, std::string_view s);

private:
  int index(int c) const {
    c &= 0xFF;
    return (isPrintable(c) ? c : defaultChar_) - firstChar_;
  }

  GraphicsDevice* device_;
  Canvas* atlas_;
  Canvas* scratch_ = nullptr;
  int maxWidth_, height_, firstChar_, endChar_, defaultChar_;
  std::vector<int> cellOffsets_;
  std::vector<int> widths_;
};

// How a font name is read: a name with "." is a font file, and the face is the
// part before the first "." without its directory.
struct FontName {
  std::string file; // empty when the name is a face name
  std::string face;
};
FontName parseFontName(const std::string& name);
