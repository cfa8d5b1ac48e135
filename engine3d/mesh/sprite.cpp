// Sprites: the process-wide pool of quad slots in one shared device mesh,
// orientation by view mode, tweening of rotation and scale, and the per-pass
// rewrite of each sprite's quad in world space.
#include "engine3d/mesh/sprite.h"

#include <cmath>
#include <vector>

#include "engine3d/scene/device_mesh.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"

namespace {

constexpr int kSlotsPerGrowth = 256;

// The free slots are a stack: the last one pushed is taken first.
struct SpritePool {
  std::vector<int> free;
  int slotCount = 0;
  DeviceMesh* mesh = nullptr;

  // Sized for the whole pool: slot s owns vertices 4s to 4s + 3 and triangles 2s and 2s + 1.
  // Without a device the mesh stays null and render tries again.
  void makeMesh() {
    mesh = activeGraphicsDevice ? createMesh(*activeGraphicsDevice, 4 * slotCount, 2 * slotCount) : nullptr;
  }
  void freeMesh() {
    if (mesh && activeGraphicsDevice) activeGraphicsDevice->freeMesh(mesh);
    mesh = nullptr;
  }
  // Every sprite rewrites its quad at each draw, so a re-created mesh loses nothing.
  int take() {
    if (free.empty()) {
      if (slotCount != 0) freeMesh();
      // Pushed in ascending order and taken from the back, so a fresh pool hands out slot 255
      // first and the second growth, adding 256 to 511, starts with 511.
      for (int n = 0; n < kSlotsPerGrowth; ++n) free.push_back(slotCount + n);
      // Raised after the loop, which numbers from the old count, and before makeMesh, which sizes
      // the mesh by the new one.
      slotCount += kSlotsPerGrowth;
      makeMesh();
    }
    int slot = free.back();
    free.pop_back();
    return slot;
  }
  void give(int slot) {
    free.push_back(slot);
    // All slots are back, so no sprite is left. The list is emptied along with the count;
    // otherwise take would hand out old numbers without growing the pool.
    if (int(free.size()) == slotCount) {
      freeMesh();
      free.clear();
      slotCount = 0;
    }
  }
};

SpritePool& pool() {
  static SpritePool p;
  return p;
}

constexpr float kCornerU[4] = {0, 1, 1, 0};
constexpr float kCornerV[4] = {0, 0, 1, 1};

} // namespace

int Sprite::poolSlots() { return pool().slotCount; }
int Sprite::poolFree() { return int(pool().free.size()); }
DeviceMesh* Sprite::poolMesh() { return pool().mesh; }

Sprite::Sprite() {
  setWorldSpace(true);
  slot_ = pool().take();
}

// The render values start from the other's set values, not its tweened ones.
Sprite::Sprite(const Sprite& other)
    : Model(other), handleX_(other.handleX_), handleY_(other.handleY_), rotation_(other.rotation_),
      scaleX_(other.scaleX_), scaleY_(other.scaleY_), renderRotation_(other.rotation_),
      renderScaleX_(other.scaleX_), renderScaleY_(other.scaleY_), viewMode_(other.viewMode_) {
  slot_ = pool().take();
}

Sprite::~Sprite() { pool().give(slot_); }

void Sprite::capture() {
  Model::capture();
  renderRotation_ = rotation_;
  renderScaleX_ = scaleX_;
  renderScaleY_ = scaleY_;
  spriteCaptured_ = true;
}

bool Sprite::beginRender(float tween) {
  const bool visible = Model::beginRender(tween);
  // The result overwrites the captured value, so without a new capture the next tween starts from
  // there: from 0 towards 1, a tween of 0.25 gives 0.25, and the same call again 0.4375.
  if (tween != 1 && spriteCaptured_) {
    renderRotation_ += tween * (rotation_ - renderRotation_);
    renderScaleX_ += tween * (scaleX_ - renderScaleX_);
    renderScaleY_ += tween * (scaleY_ - renderScaleY_);
  } else {
    renderRotation_ = rotation_;
    renderScaleX_ = scaleX_;
    renderScaleY_ = scaleY_;
  }
  return visible;
}

void Sprite::corners(const Transform& camera, Vector out[4]) const {
  Matrix m = renderTransform_.matrix;
  switch (viewMode_) {
  case kFixed:
    m = camera.matrix;
    break;
  case kUpright: {
    // i is perpendicular to the entity's own up axis and the camera's k; the second cross product
    // then rebuilds j at right angles to both.
    const Vector k = camera.matrix.k.normalized();
    const Vector i = m.j.cross(k).normalized();
    m = {i, k.cross(i), k};
    break;
  }
  case kUprightY:
    m = rotationY(-std::atan2(camera.matrix.k.x, camera.matrix.k.z)).mul(m);
    break;
  default: // free
    break;
  }
  const Matrix scale{{renderScaleX_, 0, 0}, {0, renderScaleY_, 0}, {0, 0, 1}};
  m = m.mul(rotationZ(renderRotation_)).mul(scale);
  // The handle is subtracted before scale and rotation, so both act about it. Handle (-1, 1) moves
  // the top-left corner to (0, 0) and the bottom-right one to (2, -2).
  const Vector quad[4] = {{-1 - handleX_, 1 - handleY_, 0},
                          {1 - handleX_, 1 - handleY_, 0},
                          {1 - handleX_, -1 - handleY_, 0},
                          {-1 - handleX_, -1 - handleY_, 0}};
  for (int c = 0; c < 4; ++c) out[c] = m.apply(quad[c]).add(renderTransform_.position);
}

void Sprite::render(const RenderContext& rc) {
  static Vector world[4]; // scratch shared by every sprite draw
  corners(rc.camera, world);
  if (!rc.worldFrustum.cullPoints(world, 4)) return;

  SpritePool& p = pool();
  if (!p.mesh) p.makeMesh(); // none when the pool was made without a device
  if (!p.mesh) return;
  // Slot 3 writes vertices 12 to 15 and indices 18 to 23. The index values carry no slot offset,
  // since enqueue is given the first vertex.
  DeviceVertex* v = p.mesh->lock() + 4 * slot_;
  for (int c = 0; c < 4; ++c)
    v[c] = {world[c].x, world[c].y, world[c].z, 0, 0, 0, 0xFFFFFFFFu, kCornerU[c], kCornerV[c], kCornerU[c], kCornerV[c]};
  static constexpr uint16_t kFront[6] = {0, 1, 2, 0, 2, 3};
  // Mirroring flips the winding on screen, so the reversed order keeps the same side in front.
  static constexpr uint16_t kMirrored[6] = {0, 2, 1, 0, 3, 2};
  const uint16_t* order = rc.mirrored ? kMirrored : kFront;
  uint16_t* idx = p.mesh->indices() + 6 * slot_;
  for (int n = 0; n < 6; ++n) idx[n] = order[n];
  p.mesh->unlock();
  enqueue(p.mesh, 4 * slot_, 4, 2 * slot_, 2);
}
