// Animation: the key frames of one object's movement, three tracks (scale,
// rotation, position) of keys pinned to integer frames, sampled at fractional
// times. A small handle to a shared record: copies share the keys and the
// first write through a shared handle gives it a private copy.
#pragma once

#include <memory>
#include <vector>

#include "engine3d/geom/geometry.h"

struct AnimKey {
  int frame;
  Quat value; // rotation keys: the quaternion; vector keys: (0, x, y, z)
};

class Animation {
public:
  Animation();
  Animation(const Animation& other) = default; // shares the keys
  Animation& operator=(const Animation& other) = default;
  void assign(const Animation& other) { *this = other; }

  void setScaleKey(int frame, const Vector& s);
  void setRotationKey(int frame, const Quat& q);
  void setPositionKey(int frame, const Vector& p);

  int countScaleKeys() const { return int(rep_->scale.size()); }
  int countRotationKeys() const { return int(rep_->rotation.size()); }
  int countPositionKeys() const { return int(rep_->position.size()); }

  Vector getScale(float t) const;
  Quat getRotation(float t) const;
  Vector getPosition(float t) const;

  // The keys with first <= frame <= last, shifted by -first.
  Animation extract(int first, int last) const;

  bool sharesKeysWith(const Animation& other) const { return rep_ == other.rep_; }

private:
  struct Rep {
    std::vector<AnimKey> scale, rotation, position;
  };
  void makeUnique();
  static void setKey(std::vector<AnimKey>& keys, int frame, const Quat& value);

  std::shared_ptr<Rep> rep_;
};
