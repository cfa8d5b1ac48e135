// Texture: what texture handles, brushes and loaders hold. A handle to a shared,
// counted TextureRep that pairs the frame canvases of a cached image with how
// they are laid onto geometry: texture blend, coordinate set and a 2D texture
// matrix built lazily from a scale, a position and a rotation. All copies share
// one record, so a setting made through one is seen by every brush using it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine3d/scene/texture_cache.h"

class Canvas;

struct TextureRep {
  TextureCache cache;
  std::vector<Canvas*> frames; // copy of the cached record's list
  int blend = 2;               // 0 none (not drawn), 1 alpha, 2 multiply, 3 add
  int coords = 0;
  bool transparent = false;    // made with the alpha flag (masked textures too)
  float uScale = 1, vScale = 1;
  float uPosition = 0, vPosition = 0;
  float rotation = 0; // radians
  bool matrixUsed = false;
  bool matrixBuilt = false;
  // Four rows of three: (c su, -s sv, 0), (s su, c sv, 0), (pu, pv, 0), (0, 0, 0).
  float matrix[12] = {};
};

class Texture {
public:
  // A null handle: no record.
  Texture() = default;

  // Flags are canvas flags; 0x1000 is always added, 1 and 2 with the masked 4,
  // and the texture filters' flags for the file name.
  void load(const std::string& file, int flags);
  // Queues on ahead what load(file, flags) would decode (see TextureCache).
  static void decodeAhead(ImageDecodeAhead& ahead, const std::string& file, int flags);
  void loadAnim(const std::string& file, int flags, int frameWidth, int frameHeight, int firstFrame,
                int frameCount);
  // Blank frames; no filters.
  void create(int width, int height, int flags, int frameCount);

  // Stored as given; nothing on a null handle.
  void setScale(float u, float v);
  void setRotation(float radians);
  void setPosition(float u, float v);
  void setBlend(int blend);
  void setCoords(int set);

  bool isNull() const { return !rep_; }
  bool isTransparent() const { return rep_ && rep_->transparent; }
  // Null when out of range or on a null handle.
  Canvas* getFrame(int index) const;
  int frameCount() const { return rep_ ? int(rep_->frames.size()) : 0; }
  // Canvas flags of frame 0; 0 without frames.
  int getFlags() const;
  int getBlend() const { return rep_ ? rep_->blend : 0; }
  int getCoords() const { return rep_ ? rep_->coords : 0; }
  // The 12 matrix values, rebuilt first when stale; null while the texture was
  // never scaled, rotated or positioned. Valid as long as the record lives.
  const float* getMatrix() const;
  const TextureRep* rep() const { return rep_.get(); }
  long useCount() const { return rep_.use_count(); }
  friend bool operator==(const Texture& a, const Texture& b) { return a.rep_ == b.rep_; }

private:
  void makeRecord(int flags);
  std::shared_ptr<TextureRep> rep_;
};
