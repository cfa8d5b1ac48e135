// Animator: key-frame playback over a fixed list of objects (usually an entity
// and its subtree). It holds sequences (a length in frames and one Animation
// per object), a playback state advanced by every world update, and an
// optional transition that blends each object from its pose to the start of
// the new sequence. Owned by the root object of the tree.
#pragma once

#include <vector>

#include "engine3d/world/animation.h"

class Object;

class Animator {
public:
  enum Mode : int { kStopped = 0, kLoop = 1, kPingPong = 2, kOneShot = 3, kTransition = 0x8000 };

  // The root and its subtree depth first; sequence 0 = each object's own keys.
  Animator(Object* root, int frames);
  Animator(const std::vector<Object*>& objects, int frames);
  // The same sequences over the copies that Object::copyTree recorded; stopped.
  Animator(const Animator& other);
  Animator& operator=(const Animator&) = delete;

  int addSequence(int frames);
  int extractSequence(int first, int last, int sourceSequence);
  void loadSequences(const Animator& other);

  void animate(int mode, float speed, int sequence, float transitionTime);
  void update(float elapsed);
  void applyKeys();
  // An object of the tree is being freed: its track stays, unplayed.
  void forgetObject(const Object* o);

  int getSequence() const { return sequence_; }
  float getTime() const { return time_; }
  int getLength() const { return length_; }
  int getMode() const { return mode_; }
  bool animating() const { return mode_ != 0; }
  float getSpeed() const { return speed_; }

  const std::vector<Object*>& getObjects() const { return objects_; }
  int countSequences() const { return int(lengths_.size()); }
  const Animation& getSequenceKeys(int object, int sequence) const {
    return tracks_[object].sequences[sequence];
  }

private:
  struct Track {
    std::vector<Animation> sequences;
    bool hasPosition = false, hasScale = false, hasRotation = false;
    Vector startPosition, targetPosition;
    Vector startScale, targetScale;
    Quat startRotation, targetRotation;
  };
  void addObjects(Object* o);
  void initSequenceZero(int frames);
  void beginTransition();
  void applyTransition();

  std::vector<int> lengths_;
  std::vector<Track> tracks_;
  std::vector<Object*> objects_; // not owned; null once an object is freed
  int sequence_ = 0;
  int mode_ = 0;
  int length_ = 0;
  float time_ = 0;
  float speed_ = 0;
  float progress_ = 0;
  float rate_ = 0;
};
