// Textures: loading through the filters and the cache, and the texture matrix.
#include "engine3d/scene/texture.h"

#include <cmath>

#include "engine3d/scene/texture_filter.h"
#include "media/gfx/canvas.h"
#include "runtime/core/text_conversions.h"

namespace {

// Loading and creating settle the canvas flags, put a fresh record in the handle and fill its
// frame list from the cache. The setters store values and mark the matrix stale; getMatrix
// rebuilds it on demand. Because a load replaces the record, earlier settings made through this
// handle are dropped, while other copies keep the old record.
int textureFlags(int flags) {
  flags |= kCanvasManagedTexture;
  if (flags & kCanvasMaskedTexture) flags |= kCanvasColorTexture | kCanvasAlphaTexture;
  return flags;
}

// Filter flags are merged first, so a rule that adds the masked flag also brings in colour and
// alpha.
int fileTextureFlags(const std::string& file, int flags) {
  return textureFlags(flags | textureFilterFlags(toLower(file)));
}

} // namespace

void Texture::makeRecord(int flags) {
  auto rep = std::make_shared<TextureRep>();
  rep->transparent = (flags & kCanvasAlphaTexture) != 0;
  rep_ = std::move(rep);
}

void Texture::load(const std::string& file, int flags) { loadAnim(file, flags, 0, 0, 0, 1); }

// Uses the same flag computation as loadAnim, since flags are part of the cache key.
void Texture::decodeAhead(ImageDecodeAhead& ahead, const std::string& file, int flags) {
  TextureCache::decodeAhead(ahead, file, fileTextureFlags(file, flags));
}

void Texture::loadAnim(const std::string& file, int flags, int frameWidth, int frameHeight, int firstFrame,
                       int frameCount) {
  flags = fileTextureFlags(file, flags);
  makeRecord(flags);
  rep_->cache.load(file, flags, frameWidth, frameHeight, firstFrame, frameCount);
  rep_->frames = rep_->cache.frames();
}

void Texture::create(int width, int height, int flags, int frameCount) {
  flags = textureFlags(flags);
  makeRecord(flags);
  rep_->cache.create(width, height, flags, frameCount);
  rep_->frames = rep_->cache.frames();
}

void Texture::setScale(float u, float v) {
  if (!rep_) return;
  rep_->uScale = u, rep_->vScale = v;
  rep_->matrixUsed = true, rep_->matrixBuilt = false;
}

void Texture::setRotation(float radians) {
  if (!rep_) return;
  rep_->rotation = radians;
  rep_->matrixUsed = true, rep_->matrixBuilt = false;
}

void Texture::setPosition(float u, float v) {
  if (!rep_) return;
  rep_->uPosition = u, rep_->vPosition = v;
  rep_->matrixUsed = true, rep_->matrixBuilt = false;
}

void Texture::setBlend(int blend) {
  if (rep_) rep_->blend = blend;
}

void Texture::setCoords(int set) {
  if (rep_) rep_->coords = set;
}

Canvas* Texture::getFrame(int index) const {
  if (!rep_ || index < 0 || size_t(index) >= rep_->frames.size()) return nullptr;
  // The canvas belongs to the cached record, so the pointer must not outlive the texture record.
  return rep_->frames[size_t(index)];
}

int Texture::getFlags() const {
  Canvas* c = getFrame(0);
  return c ? c->getFlags() : 0;
}

const float* Texture::getMatrix() const {
  if (!rep_ || !rep_->matrixUsed) return nullptr;
  TextureRep& r = *rep_;
  // The result is stored in the shared record, so one rebuild serves every copy of the handle.
  if (!r.matrixBuilt) {
    // Scale (2, 3) with a quarter turn gives c = 0 and s = 1, so entries 0 and 4 become 0, entry 3
    // becomes 2 and entry 1 becomes -3.
    const float c = std::cos(r.rotation), s = std::sin(r.rotation);
    r.matrix[0] = c * r.uScale;
    r.matrix[3] = s * r.uScale;
    r.matrix[1] = -(s * r.vScale);
    r.matrix[4] = c * r.vScale;
    r.matrix[6] = r.uPosition;
    r.matrix[7] = r.vPosition;
    r.matrixBuilt = true;
  }
  return r.matrix;
}
