// Key storage, copy on write and sampling of the three tracks.
#include "engine3d/world/animation.h"

namespace {

// Keeps three key lists in a record that copies may share. Setters detach a shared record before
// changing it; getters find the keys around a time and blend them, holding the end values outside
// the keyed range. Vectors are stored as quaternions so that all tracks use one key type.
Quat vectorKey(const Vector& v) { return {0, v.x, v.y, v.z}; }

// Finds the keys around t; false (with the end value in out) outside them.
bool bracket(const std::vector<AnimKey>& keys, float t, const AnimKey*& k0, const AnimKey*& k1,
             float& f) {
  // The list must not be empty. On a false return only k0 is set; k1 and f stay untouched.
  if (keys.size() == 1 || t >= float(keys.back().frame)) {
    k0 = &keys.back();
    return false;
  }
  if (t <= float(keys.front().frame)) {
    k0 = &keys.front();
    return false;
  }
  // Here t lies strictly between the first and last frames, so the scan stops inside the list.
  // Keys at 10 and 20 with t = 15 give f = 0.5.
  size_t n = 1;
  while (float(keys[n].frame) <= t) ++n;
  k0 = &keys[n - 1];
  k1 = &keys[n];
  f = (t - float(k0->frame)) / float(k1->frame - k0->frame);
  return true;
}

Vector sampleVector(const std::vector<AnimKey>& keys, float t, const Vector& fallback) {
  if (keys.empty()) return fallback;
  const AnimKey *k0, *k1;
  float f;
  if (!bracket(keys, t, k0, k1, f)) return k0->value.vec();
  Vector a = k0->value.vec();
  return a.add(k1->value.vec().sub(a).scaled(f));
}

} // namespace

Animation::Animation() : rep_(std::make_shared<Rep>()) {}

// Copies all three tracks, so other holders of the old record keep their keys unchanged.
void Animation::makeUnique() {
  if (rep_.use_count() < 2) return;
  rep_ = std::make_shared<Rep>(*rep_);
}

// Keeps frames ascending and unique, which bracket relies on for its search and its division.
void Animation::setKey(std::vector<AnimKey>& keys, int frame, const Quat& value) {
  auto it = keys.begin();
  while (it != keys.end() && it->frame < frame) ++it;
  if (it != keys.end() && it->frame == frame)
    it->value = value;
  else
    keys.insert(it, AnimKey{frame, value});
}

void Animation::setScaleKey(int frame, const Vector& s) {
  makeUnique();
  setKey(rep_->scale, frame, vectorKey(s));
}

void Animation::setRotationKey(int frame, const Quat& q) {
  makeUnique();
  setKey(rep_->rotation, frame, q);
}

void Animation::setPositionKey(int frame, const Vector& p) {
  makeUnique();
  setKey(rep_->position, frame, vectorKey(p));
}

Vector Animation::getScale(float t) const { return sampleVector(rep_->scale, t, {1, 1, 1}); }

Vector Animation::getPosition(float t) const { return sampleVector(rep_->position, t, {0, 0, 0}); }

Quat Animation::getRotation(float t) const {
  const auto& keys = rep_->rotation;
  if (keys.empty()) return {};
  const AnimKey *k0, *k1;
  float f;
  if (!bracket(keys, t, k0, k1, f)) return k0->value;
  return quatBlend(k0->value, k1->value, f);
}

// Both bounds are inclusive and frames are rebased: extract(10, 20) moves a key at 15 to 5. No
// keys are made at the bounds, so a track without keys in the range comes out empty.
Animation Animation::extract(int first, int last) const {
  Animation r;
  auto copy = [&](const std::vector<AnimKey>& from, std::vector<AnimKey>& to) {
    for (const AnimKey& k : from)
      if (k.frame >= first && k.frame <= last) setKey(to, k.frame - first, k.value);
  };
  copy(rep_->position, r.rep_->position);
  copy(rep_->scale, r.rep_->scale);
  copy(rep_->rotation, r.rep_->rotation);
  return r;
}
