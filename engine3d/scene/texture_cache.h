// The texture cache: frame canvases of texture images, shared between every
// texture loaded from the same file with the same parameters. A TextureCache is
// a handle to a counted CachedTexture; records loaded from files live in a
// module-wide set and are found again by their lower-cased path and parameters,
// records of blank textures are private. Frames come from the active graphics
// device and go back to it with the last handle.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Canvas;
class ImageDecodeAhead;

struct CachedTexture {
  CachedTexture(std::string path, int flags, int frameWidth, int frameHeight, int firstFrame);
  // Frees the frames with the active graphics device.
  ~CachedTexture();
  CachedTexture(const CachedTexture&) = delete;
  CachedTexture& operator=(const CachedTexture&) = delete;

  std::string path; // empty for a private record
  int flags;
  int frameWidth, frameHeight; // 0 for a single image
  int firstFrame;
  std::vector<Canvas*> frames; // owned
};

class TextureCache {
public:
  // A single image is asked for with (0, 0, 0, 1); a strip is cut into count
  // frames of w x h from cell first on, row by row. Never fails: an image that
  // cannot be had gives a record without frames.
  void load(const std::string& file, int flags, int frameWidth, int frameHeight, int firstFrame, int frameCount);
  // Queues on ahead the file a single-image load(file, flags, 0, 0, 0, 1)
  // would decode, unless the cache already holds it.
  static void decodeAhead(ImageDecodeAhead& ahead, const std::string& file, int flags);
  // A private record of frameCount blank canvases (fewer when one cannot be made).
  void create(int width, int height, int flags, int frameCount);
  // The shared record with this key and parameters, or null.
  static std::shared_ptr<CachedTexture> find(const std::string& path, int flags, int frameWidth, int frameHeight,
                                             int firstFrame, int frameCount);

  const std::vector<Canvas*>& frames() const;
  const CachedTexture* record() const { return record_.get(); }
  long useCount() const { return record_.use_count(); }

private:
  std::shared_ptr<CachedTexture> record_;
};

// The directory model loaders point textures at: lower-cased, with a backslash
// appended unless it ends in a separator; empty for none.
void setTexturePath(const std::string& directory);
const std::string& texturePath();
// Live records of every kind, failed loads included.
int activeTextureCount();
