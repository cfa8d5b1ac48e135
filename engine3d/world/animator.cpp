// Sequences, playback modes, wrapping and transitions of the animator.
#include "engine3d/world/animator.h"

#include "engine3d/world/object.h"

// Plays key-frame sequences over a list of objects. The constructors give each object a track at
// the same index, and each track holds one Animation per entry of lengths_, so the three lists
// must grow together. animate() chooses the sequence and start time, then either poses the objects
// at once or records start and target poses for a blend. update() finishes that blend before it
// moves the playback time, and both steps write local poses into the objects. The objects are not
// owned, so slots can turn null and the playing loops skip them.
Animator::Animator(Object* root, int frames) {
  addObjects(root);
  initSequenceZero(frames);
}

Animator::Animator(const std::vector<Object*>& objects, int frames) : objects_(objects) {
  initSequenceZero(frames);
}

Animator::Animator(const Animator& other) : lengths_(other.lengths_) {
  // The copy links must be set before this runs. Null slots are kept so that indices still match
  // the tracks, and only the keys are taken over: the playback state starts from its defaults.
  for (size_t n = 0; n < other.objects_.size(); ++n) {
    objects_.push_back(other.objects_[n] ? other.objects_[n]->getCopyLink() : nullptr);
    tracks_.emplace_back();
    tracks_.back().sequences = other.tracks_[n].sequences;
  }
}

void Animator::addObjects(Object* o) {
  if (!o) return; // every entity of a loaded tree is an object; anything else is skipped
  objects_.push_back(o);
  for (Entity* child : o->getChildren()) addObjects(child->asObject());
}

void Animator::initSequenceZero(int frames) {
  lengths_.push_back(frames);
  tracks_.resize(objects_.size());
  for (size_t n = 0; n < objects_.size(); ++n) tracks_[n].sequences.push_back(objects_[n]->getAnimation());
}

int Animator::addSequence(int frames) {
  lengths_.push_back(frames);
  // The stored handle shares its keys with the object until one side is written, so later key
  // edits on the object leave this sequence as it was.
  for (size_t n = 0; n < objects_.size(); ++n) tracks_[n].sequences.push_back(objects_[n]->getAnimation());
  return countSequences() - 1;
}

int Animator::extractSequence(int first, int last, int source) {
  lengths_.push_back(last - first);
  // Both end frames are included and shifted: extracting 10 to 30 gives length 20 with keys at 0
  // to 20.
  for (Track& t : tracks_) t.sequences.push_back(t.sequences[source].extract(first, last));
  return countSequences() - 1;
}

void Animator::loadSequences(const Animator& other) {
  for (size_t a = 0; a < other.lengths_.size(); ++a) {
    lengths_.push_back(other.lengths_[a]);
    for (size_t j = 0; j < objects_.size(); ++j) {
      const Animation* found = nullptr;
      // The first object with an equal name wins. Without a match an empty Animation fills the
      // slot, which keeps the track in step with lengths_ and leaves the object's pose alone when
      // played.
      for (size_t i = 0; i < other.objects_.size() && !found; ++i)
        if (objects_[j] && other.objects_[i] && other.objects_[i]->getName() == objects_[j]->getName())
          found = &other.tracks_[i].sequences[a];
      tracks_[j].sequences.push_back(found ? *found : Animation());
    }
  }
}

void Animator::animate(int mode, float speed, int sequence, float transitionTime) {
  // A plain stop: pose, time and sequence stay as they are, and the sequence argument is not even
  // looked at.
  if (mode == 0 && speed == 0) {
    mode_ = 0;
    return;
  }
  if (sequence < 0 || sequence >= countSequences()) return;
  sequence_ = sequence;
  mode_ = mode;
  length_ = lengths_[sequence];
  speed_ = speed;
  // Reverse playback starts at the end, so length 20 at speed -1 begins at 20.
  time_ = speed >= 0 ? 0 : float(length_);
  if (transitionTime > 0) {
    mode_ |= kTransition;
    progress_ = 0;
    // A transition time of 4 gives a rate of 0.25, so four updates with elapsed 1 complete the
    // blend.
    rate_ = 1 / transitionTime;
    beginTransition();
  } else {
    applyKeys();
    // With speed 0 the objects are posed once and nothing is left to advance.
    if (speed == 0) mode_ = 0;
  }
}

void Animator::beginTransition() {
  for (size_t n = 0; n < objects_.size(); ++n) {
    Track& t = tracks_[n];
    Object* o = objects_[n];
    const Animation& keys = t.sequences[sequence_];
    if (!o) continue;
    // A component without keys is left out of the blend and keeps the object's current value.
    t.hasPosition = keys.countPositionKeys() > 0;
    t.hasScale = keys.countScaleKeys() > 0;
    t.hasRotation = keys.countRotationKeys() > 0;
    if (t.hasPosition) t.startPosition = o->getLocalPosition(), t.targetPosition = keys.getPosition(time_);
    if (t.hasScale) t.startScale = o->getLocalScale(), t.targetScale = keys.getScale(time_);
    if (t.hasRotation) t.startRotation = o->getLocalRotation(), t.targetRotation = keys.getRotation(time_);
  }
}

void Animator::update(float elapsed) {
  if (mode_ == 0) return;
  if (mode_ & kTransition) {
    progress_ += elapsed * rate_;
    if (progress_ < 1) {
      applyTransition();
      return;
    }
    // The bit must go before the wrapping below, which compares mode_ for equality with the plain
    // modes.
    mode_ &= ~kTransition;
    // Nothing plays after this blend, so the objects are put exactly on the target pose and the
    // animator stops.
    if (mode_ == 0 || speed_ == 0) {
      applyKeys();
      mode_ = 0;
      return;
    }
  }
  float t = time_ + elapsed * speed_;
  time_ = t;
  float len = float(length_);
  // With length 20 and t 23, a loop continues at 3, ping-pong at 17 with the speed reversed, and
  // one-shot stays at 20 and stops.
  if (t >= len) {
    if (mode_ == kLoop) {
      time_ = t - len;
    } else if (mode_ == kPingPong) {
      time_ = len - (t - len);
      speed_ = -speed_;
    } else if (mode_ == kOneShot) {
      time_ = len;
      mode_ = 0;
    }
  } else if (t < 0) {
    // The same folding at the start: with length 20 and t -3, a loop continues at 17 and ping-pong
    // at 3.
    if (mode_ == kLoop) {
      time_ = t + len;
    } else if (mode_ == kPingPong) {
      time_ = -t;
      speed_ = -speed_;
    } else if (mode_ == kOneShot) {
      time_ = 0;
      mode_ = 0;
    }
  }
  // Also runs when a one-shot has just stopped, so its final pose is written.
  applyKeys();
}

void Animator::applyKeys() {
  for (size_t n = 0; n < objects_.size(); ++n) {
    const Animation& keys = tracks_[n].sequences[sequence_];
    Object* o = objects_[n];
    if (!o) continue;
    if (keys.countPositionKeys()) o->setLocalPosition(keys.getPosition(time_));
    if (keys.countScaleKeys()) o->setLocalScale(keys.getScale(time_));
    if (keys.countRotationKeys()) o->setLocalRotation(keys.getRotation(time_));
  }
}

void Animator::applyTransition() {
  float p = progress_;
  for (size_t n = 0; n < objects_.size(); ++n) {
    const Track& t = tracks_[n];
    Object* o = objects_[n];
    if (!o) continue;
    // Linear blend: start 2, target 10 and p 0.25 give 4.
    if (t.hasPosition) o->setLocalPosition(t.startPosition.add(t.targetPosition.sub(t.startPosition).scaled(p)));
    if (t.hasScale) o->setLocalScale(t.startScale.add(t.targetScale.sub(t.startScale).scaled(p)));
    if (t.hasRotation) o->setLocalRotation(quatBlend(t.startRotation, t.targetRotation, p));
  }
}

void Animator::forgetObject(const Object* o) {
  // The slot is cleared, not erased, because erasing would shift later objects away from their
  // tracks.
  for (Object*& p : objects_)
    if (p == o) p = nullptr;
}
