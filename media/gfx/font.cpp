// Font measuring and rendering from the glyph atlas.
#include "media/gfx/font.h"

#include "media/gfx/canvas.h"
#include "media/gfx/graphics_device.h"
#include "runtime/core/text_conversions.h"

Font::Font(GraphicsDevice* device, Canvas* atlas, int maxWidth, int height, int firstChar, int endChar,
           int defaultChar, std::vector<int> cellOffsets, std::vector<int> widths)
    : device_(device), atlas_(atlas), maxWidth_(maxWidth), height_(height), firstChar_(firstChar),
      endChar_(endChar), defaultChar_(defaultChar), cellOffsets_(std::move(cellOffsets)),
      widths_(std::move(widths)) {
  atlas_->setMask(0xFFFFFF);
  scratch_ = device_->createCanvas(device_->getWidth(), height_, 0);
}

Font::~Font() {
  device_->freeCanvas(scratch_);
  device_->freeCanvas(atlas_);
}

int Font::stringWidth(std::string_view s) const {
  int w = 0;
  for (unsigned char c : s) w += getCharWidth(c);
  return w;
}

void Font::render(Canvas& target, uint32_t argb, int x, int y, std::string_view s) {
  const int w = stringWidth(s);
  if (!scratch_ || scratch_->getWidth() < w) {
    // Grown only when the new one can be made; otherwise the old one serves and
    // the string is cut at its width.
    if (Canvas* wider = device_->createCanvas(w, height_, 0)) {
      device_->freeCanvas(scratch_);
      scratch_ = wider;
    }
    if (!scratch_) return;
  }
  // Black is the transparent colour of the last blit, so black text is drawn in
  // the nearest colour the scratch can tell from it.
  scratch_->setColor(argb);
  if ((scratch_->getColor() & 0xFFFFFF) == 0) scratch_->setColor(0x000010);
  scratch_->rect(0, 0, w, height_, true);
  int pen = 0;
  for (unsigned char c : s) {
    const int cell = getCellOffset(c), width = getCharWidth(c);
    scratch_->blit(pen, 0, *atlas_, cell >> 16, cell & 0xFFFF, width, height_, false);
    pen += width;
  }
  target.blit(x, y, *scratch_, 0, 0, w, height_, false);
}

FontName parseFontName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return {"", name};
  std::string face = name.substr(0, dot);
  if (!face.empty()) face = filePart(face);
  return {name, face};
}
