// MD2Model: the model entity that plays an MD2Data. It keeps its own playback
// over the shared frames (mode, time, speed, frame range), advances it on
// every world update, blends from the pose shown into a newly started
// animation over a number of updates, and for each camera pass that sees its
// box writes the interpolated pose into the shared device mesh and queues it.
// Copies share the data; each has its own playback.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content3d/md2/md2_data.h"
#include "engine3d/world/model.h"

class MD2Model : public Model {
public:
  // Playback modes; kTransition is set while a blend into a new animation
  // runs, alone when the blend ends in a stopped pose.
  enum Mode : int { kStopped = 0, kLoop = 1, kPingPong = 2, kOneShot = 3, kTransition = 0x8000 };

  explicit MD2Model(const std::string& file);
  // The Model part copied, the data shared, the playback fresh.
  MD2Model(const MD2Model& other);
  ~MD2Model() override;

  Entity* clone() const override { return new MD2Model(*this); }
  MD2Model* asMD2Model() override { return this; }

  // The data has at least one frame.
  bool isLoaded() const { return data_->isLoaded(); }
  // Frames are swapped into order and clamped to the file's; a transition of
  // n blends over n world updates.
  void startAnimation(int first, int last, int mode, float speed, float transition);
  // Object::animate, then one step of the blend or of the animation.
  void animate(float elapsed) override;
  void render(const RenderContext& rc) override;

  float getTime() const { return time_; }
  bool isAnimating() const { return mode_ != kStopped; }
  int getMode() const { return mode_; }
  float getSpeed() const { return speed_; }
  int getFrameA() const { return frameA_; }
  int getFrameB() const { return frameB_; }
  float getFraction() const { return fraction_; }
  float getTransitionProgress() const { return progress_; }
  const MD2Data& getData() const { return *data_; }
  long dataUseCount() const { return data_.use_count(); }

  // The pose render writes for vertex i: frames a and b at the fraction, or
  // during a blend the snapshot moved towards the target frame.
  void pose(int vertex, Vector& position, Vector& normal) const;

private:
  const MD2Frame& frame(int index) const;
  void advance(float elapsed);

  std::shared_ptr<MD2Data> data_;
  int mode_ = kStopped;
  float time_ = 0;
  float speed_ = 0;
  int first_ = 0, last_ = 0;
  int length_ = 0;
  float fraction_ = 0;
  int frameA_ = 0, frameB_ = 0;
  float progress_ = 0;
  float step_ = 0;
  // Six floats a vertex (position, normal): the pose a blend starts from.
  std::vector<float> snapshot_;
};

// What LoadMD2 makes: a new model, not parented, registered or in the world,
// or none when the file gives no frames.
std::unique_ptr<MD2Model> loadMD2(const std::string& file);
