// MD2 models: starting animations with an optional blend from the pose shown,
// the per-update step of loop, ping-pong and one-shot playback, and drawing
// the interpolated pose into the shared device mesh.
#include "content3d/md2/md2_model.h"

#include <algorithm>
#include <cmath>

#include "engine3d/scene/device_mesh.h"
#include "runtime/lang/float_truncation.h"

namespace {

// The pass frustum carried into the space of the model being drawn.
Frustum& modelFrustum() {
  // One frustum serves every model: each render overwrites it, so its contents hold only for the
  // call that set it.
  static Frustum f;
  return f;
}

Vector lerp(const Vector& a, const Vector& b, float t) { return a.add(b.sub(a).scaled(t)); }

} // namespace

MD2Model::MD2Model(const std::string& file) : data_(std::make_shared<MD2Data>(file)) {}

MD2Model::MD2Model(const MD2Model& other) : Model(other), data_(other.data_) {}

MD2Model::~MD2Model() = default;

const MD2Frame& MD2Model::frame(int index) const {
  const auto& frames = data_->frames();
  // Needs loaded data: without frames the clamp's upper bound would be -1, below its lower.
  return frames[size_t(std::clamp(index, 0, int(frames.size()) - 1))];
}

void MD2Model::pose(int vertex, Vector& position, Vector& normal) const {
  if (mode_ & kTransition) {
    // time_ stands still while a blend runs, so the target stays the new animation's start frame.
    const MD2Frame& target = frame(truncateToInt(time_));
    const float* s = &snapshot_[size_t(vertex) * 6];
    position = lerp({s[0], s[1], s[2]}, target.position(vertex), progress_);
    normal = lerp({s[3], s[4], s[5]}, target.normal(vertex), progress_);
    return;
  }
  const MD2Frame& a = frame(frameA_);
  const MD2Frame& b = frame(frameB_);
  position = lerp(a.position(vertex), b.position(vertex), fraction_);
  normal = lerp(a.normal(vertex), b.normal(vertex), fraction_);
}

void MD2Model::startAnimation(int first, int last, int mode, float speed, float transition) {
  if (!isLoaded()) return;
  // The blend bit is ours: given by a program it would blend from no snapshot.
  mode &= ~kTransition;
  if (last < first) std::swap(first, last);
  const int top = data_->frameCount() - 1;
  first = std::clamp(first, 0, top);
  last = std::clamp(last, 0, top);

  if (transition > 0) {
    const int n = data_->vertexCount();
    if (snapshot_.empty()) snapshot_.assign(size_t(n) * 6, 0.0f);
    // From the pose shown: a running blend's, or the animation's.
    for (int v = 0; v < n; ++v) {
      Vector p, nrm;
      // Reads the old mode_, time_ and progress_, so these change only after the loop. In a
      // running blend it also reads this vertex's six floats before they are overwritten, which
      // lets the snapshot be updated in place.
      pose(v, p, nrm);
      float* s = &snapshot_[size_t(v) * 6];
      s[0] = p.x, s[1] = p.y, s[2] = p.z, s[3] = nrm.x, s[4] = nrm.y, s[5] = nrm.z;
    }
    progress_ = 0;
    // A transition of 4 gives steps of 0.25, and the blend ends on the fourth update.
    step_ = 1 / transition;
    mode |= kTransition;
  }

  speed_ = speed;
  first_ = first, last_ = last;
  length_ = last - first;
  // Backward playback starts at the last frame, except in a loop: for frames 2 to 9 at speed -1,
  // ping-pong starts at 9 and a loop at 2.
  const int start = (mode & ~kTransition) == kLoop || speed >= 0 ? first : last;
  mode_ = mode;
  time_ = float(start);
  if (speed == 0 || first == last) {
    // Only the blend bit survives, so a blend still runs and then stops. This also keeps a zero
    // length_ away from the fmod divisors in advance.
    mode_ &= kTransition;
    fraction_ = 0;
    frameA_ = frameB_ = start;
  }
}

void MD2Model::animate(float elapsed) {
  Object::animate(elapsed);
  if (mode_ == kStopped) return;
  if (mode_ & kTransition) {
    progress_ += step_; // once per update, whatever the elapsed time
    // The update that completes the blend falls through and also takes the animation's first step.
    if (progress_ < 1) return;
    mode_ &= ~kTransition;
    if (mode_ == kStopped) return;
  }
  advance(elapsed);
}

void MD2Model::advance(float elapsed) {
  const float first = float(first_), last = float(last_), length = float(length_);
  time_ += elapsed * speed_;
  if (time_ < first || time_ >= last) {
    if (mode_ == kLoop) {
      time_ += time_ < first ? length : -length;
      if (time_ < first || time_ >= last) { // a step longer than the range
        // fmod keeps the dividend's sign, hence the correction below. With frames 2 to 6, time -9
        // becomes -5 after one length, then 2 + fmod(-7, 4) = -1, then 3.
        time_ = first + std::fmod(time_ - first, length);
        if (time_ < first) time_ += length;
        // Adding length to a tiny negative remainder can round up to last itself.
        if (time_ >= last) time_ = first;
      }
    } else if (mode_ == kPingPong) {
      time_ = time_ < first ? first + (first - time_) : last - (time_ - last);
      speed_ = -speed_;
      if (time_ < first || time_ >= last) {
        // Fold the overshoot over the unfolded path, there and back again.
        const float span = 2 * length;
        // w is the distance along a round trip: up to length rising, beyond it falling. With
        // frames 0 to 4, time 13 reflects to -5 with the speed negative, so w = 8 + 5 = 13, folded
        // to 5, giving time 3, still falling.
        float w = speed_ > 0 ? time_ - first : span - (time_ - first);
        w = std::fmod(w, span);
        if (w < 0) w += span;
        const float pace = std::fabs(speed_);
        if (w < length) time_ = first + w, speed_ = pace;
        else time_ = first + span - w, speed_ = -pace;
      }
    } else {
      // The frame choice below still runs, so the end pose is the one shown.
      time_ = time_ < first ? first : last;
      mode_ = kStopped;
    }
  }

  frameA_ = std::clamp(floorToInt(time_), first_, last_);
  frameB_ = frameA_ + 1;
  // A loop treats its last frame as the first: in 0 to 4, time 3.5 blends frame 3 halfway into
  // frame 0.
  if (mode_ == kLoop && frameB_ == last_) frameB_ = first_;
  if (frameB_ > last_) frameB_ = last_;
  fraction_ = time_ - float(frameA_);
}

void MD2Model::render(const RenderContext& rc) {
  DeviceMesh* mesh = data_->getMesh();
  if (!mesh) return;
  Frustum& frustum = modelFrustum();
  frustum.setTransformed(rc.worldFrustum, getRenderTransform().inverse());
  // The box spans all frames, so it also holds any pose interpolated between two of them.
  if (!frustum.cullBox(data_->getBox())) return;

  const int n = data_->vertexCount();
  const auto& uv = data_->texCoords();
  DeviceVertex* out = mesh->lock();
  for (int v = 0; v < n; ++v) {
    Vector p, nrm;
    pose(v, p, nrm);
    out[v] = {p.x, p.y, p.z, nrm.x, nrm.y, nrm.z, 0xFFFFFFFFu, uv[size_t(v)].u, uv[size_t(v)].v, 0, 0};
  }
  mesh->unlock();
  enqueue(mesh, 0, n, 0, data_->triangleCount());
}

std::unique_ptr<MD2Model> loadMD2(const std::string& file) {
  auto model = std::make_unique<MD2Model>(file);
  // The rejected model is destroyed on return, so one handed out has a frame for pose to read.
  if (!model->isLoaded()) return nullptr;
  return model;
}
