// Fonts made by the graphics device: the face found by name (or a font file
// registered with this device), every character measured into cells laid out
// in rows no wider than the display, and the glyphs drawn into the atlas.
#include <algorithm>
#include <cctype>
#include <vector>

#include "media/gfx/graphics_device.h"
#include "platform/codecs/font_rasterizer.h"
#include "platform/system/program_path.h"
#include "runtime/core/text_conversions.h"

namespace {

// Letters and digits only, lower case: "DejaVu Sans" and "dejavusans" are one name.
std::string nameKey(const std::string& s) {
  std::string k;
  for (unsigned char c : s)
    if (std::isalnum(c)) k += char(std::tolower(c));
  return k;
}

std::string stemOf(const std::string& path) {
  std::string file = filePart(path);
  return file.substr(0, file.find('.'));
}

} // namespace

Font* GraphicsDevice::loadFont(const std::string& name, int height, int style) {
  const bool bold = style & 1, italic = style & 2, underline = style & 4;
  const FontName parsed = parseFontName(name);
  if (!parsed.file.empty()) {
    const std::string path = resolveProgramPath(parsed.file);
    if (!platform::FontRasterizer::familyOf(path).empty()) fontFiles_.insert(path);
  }

  // A face registered with this device by its file wins over the installed ones.
  platform::FontFace face;
  const std::string key = nameKey(parsed.face);
  for (const std::string& file : fontFiles_) {
    if (!key.empty() && (nameKey(stemOf(file)) == key || nameKey(platform::FontRasterizer::familyOf(file)) == key)) {
      face = {file, 0};
      break;
    }
  }
  if (face.path.empty()) face = platform::FontRasterizer::findFamily(parsed.face, bold, italic);
  std::unique_ptr<platform::FontRasterizer> r = platform::FontRasterizer::open(face, height, bold, italic, underline);
  if (!r) return nullptr;

  const int first = r->firstChar(), last = r->lastChar(), cellHeight = r->height();
  const int displayWidth = getWidth();
  std::vector<int> offsets, widths;
  int x = 0, y = 0, widest = 0;
  for (int c = first; c <= last; ++c) {
    const int w = r->charWidth(c);
    if (x != 0 && x + w > displayWidth) y += cellHeight, x = 0;
    offsets.push_back(x << 16 | y);
    widths.push_back(w);
    x += w;
    widest = std::max(widest, x);
  }
  Canvas* atlas = createCanvas(widest, y + cellHeight, 0);
  if (!atlas) return nullptr;

  std::vector<uint8_t> cell;
  atlas->lock();
  if (!atlas->getLockBits()) {
    atlas->unlock();
    freeCanvas(atlas);
    return nullptr;
  }
  for (int c = first; c <= last; ++c) {
    const int w = widths[size_t(c - first)], at = offsets[size_t(c - first)];
    if (w <= 0) continue;
    cell.assign(size_t(w) * size_t(cellHeight), 0);
    r->drawChar(c, cell.data(), w);
    for (int cy = 0; cy < cellHeight; ++cy)
      for (int cx = 0; cx < w; ++cx)
        if (cell[size_t(cy) * size_t(w) + size_t(cx)]) atlas->setPixelFast((at >> 16) + cx, (at & 0xFFFF) + cy, 0xFFFFFFFF);
  }
  atlas->unlock();

  const int defaultChar = std::clamp(r->defaultChar(), first, last);
  auto font = std::make_unique<Font>(this, atlas, r->maxCharWidth(), cellHeight, first, last + 1, defaultChar,
                                     std::move(offsets), std::move(widths));
  return fonts_.add(std::move(font));
}
