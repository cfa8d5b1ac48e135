// The texture cache: keys, the shared set, and cutting frames out of images
// and strips.
#include "engine3d/scene/texture_cache.h"

#include <algorithm>
#include <map>

#include "media/gfx/canvas.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "media/gfx/image_decode_ahead.h"
#include "runtime/core/text_conversions.h"

namespace {

// Shared records by address; a record leaves when its last handle goes. Never
// destroyed, so that handles in objects destroyed at exit can still leave it.
std::map<CachedTexture*, std::weak_ptr<CachedTexture>>& cachedTextures =
    *new std::map<CachedTexture*, std::weak_ptr<CachedTexture>>;
std::string currentTexturePath;
int liveRecords = 0;

void getFrames(CachedTexture& record, int frameCount) {
  GraphicsDevice* device = activeGraphicsDevice;
  if (!device) return;
  const int w = record.frameWidth, h = record.frameHeight, first = record.firstFrame, f = record.flags;
  if (!(w > 0 && h > 0 && first >= 0 && frameCount > 0)) {
    if (Canvas* c = device->loadCanvas(record.path, f)) record.frames.push_back(c);
    return;
  }
  Canvas* image = device->loadCanvas(record.path, (f & ~kCanvasManagedTexture) | kCanvasSystemMemory);
  if (!image) return;
  const int iw = image->getWidth(), ih = image->getHeight();
  const int columns = iw / w, rows = ih / h;
  if (int64_t(first) + frameCount > int64_t(columns) * rows) {
    device->freeCanvas(image);
    return;
  }
  int x = (first % columns) * w, y = (first / columns) * h;
  for (int i = 0; i < frameCount; ++i) {
    // A frame whose canvas cannot be made is skipped.
    if (Canvas* frame = device->createCanvas(w, h, f)) {
      device->copy(frame, 0, 0, frame->getWidth(), frame->getHeight(), image, x, y, w, h);
      record.frames.push_back(frame);
    }
    x += w;
    if (x + w > iw) x = 0, y += h;
  }
  device->freeCanvas(image);
}

} // namespace

CachedTexture::CachedTexture(std::string path_, int flags_, int frameWidth_, int frameHeight_, int firstFrame_)
    : path(std::move(path_)), flags(flags_), frameWidth(frameWidth_), frameHeight(frameHeight_),
      firstFrame(firstFrame_) {
  ++liveRecords;
}

CachedTexture::~CachedTexture() {
  --liveRecords;
  cachedTextures.erase(this);
  // The device ignores canvases that are not its own (a closed display took them).
  if (GraphicsDevice* device = activeGraphicsDevice)
    for (Canvas* c : frames) device->freeCanvas(c);
}

std::shared_ptr<CachedTexture> TextureCache::find(const std::string& path, int flags, int frameWidth,
                                                  int frameHeight, int firstFrame, int frameCount) {
  for (auto& [address, weak] : cachedTextures) {
    const CachedTexture& r = *address;
    if (r.path == path && r.flags == flags && r.frameWidth == frameWidth && r.frameHeight == frameHeight &&
        r.firstFrame == firstFrame && r.frames.size() == size_t(frameCount) && frameCount >= 0)
      if (auto shared = weak.lock()) return shared;
  }
  return nullptr;
}

namespace {

// The keys a load of this file tries in turn: under the texture path when one
// is set, then the file's own full path.
std::vector<std::string> loadKeys(const std::string& file) {
  std::string s = file;
  if (s.size() >= 2 && s[0] == '.' && s[1] == '\\') s.erase(0, 2);
  std::vector<std::string> keys;
  if (!currentTexturePath.empty()) keys.push_back(currentTexturePath + toLower(filePart(fullPath(s))));
  keys.push_back(toLower(fullPath(s)));
  return keys;
}

} // namespace

// A record made under the texture path is kept only when it has frames; else
// the next key is tried. The last key's record is kept either way.
void TextureCache::load(const std::string& file, int flags, int w, int h, int first, int count) {
  const std::vector<std::string> keys = loadKeys(file);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (auto found = find(keys[i], flags, w, h, first, count)) {
      record_ = std::move(found);
      return;
    }
    auto record = std::make_shared<CachedTexture>(keys[i], flags, w, h, first);
    getFrames(*record, count);
    if (record->frames.empty() && i + 1 < keys.size()) continue;
    cachedTextures.emplace(record.get(), record);
    record_ = std::move(record);
    return;
  }
}

void TextureCache::decodeAhead(ImageDecodeAhead& ahead, const std::string& file, int flags) {
  for (const std::string& key : loadKeys(file)) {
    if (find(key, flags, 0, 0, 0, 1)) return; // cached: nothing to decode
    if (ahead.add(key, flags)) return;
  }
}

// A frame count whose canvases no memory could hold makes no frame at all; the
// record then has none, as when the first canvas fails.
void TextureCache::create(int width, int height, int flags, int frameCount) {
  auto record = std::make_shared<CachedTexture>(std::string(), flags, width, height, 0);
  GraphicsDevice* device = activeGraphicsDevice;
  if (device && device->canHoldCanvases(width, height, flags, frameCount)) {
    record->frames.reserve(size_t(std::max(frameCount, 0)));
    for (int i = 0; i < frameCount; ++i) {
      Canvas* c = device->createCanvas(width, height, flags);
      if (!c) break;
      record->frames.push_back(c);
    }
  }
  record_ = std::move(record);
}

const std::vector<Canvas*>& TextureCache::frames() const {
  static const std::vector<Canvas*> kNone;
  return record_ ? record_->frames : kNone;
}

void setTexturePath(const std::string& directory) {
  currentTexturePath = toLower(directory);
  if (!currentTexturePath.empty() && currentTexturePath.back() != '/' && currentTexturePath.back() != '\\')
    currentTexturePath += '\\';
}

const std::string& texturePath() { return currentTexturePath; }

int activeTextureCount() { return liveRecords; }
