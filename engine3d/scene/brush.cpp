// Brushes: the record pool, copy on write, blend resolution, combining and
// ordering.
#include "engine3d/scene/brush.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "media/gfx/canvas.h"

namespace {

constexpr int kPoolBlock = 64;

// Records come in blocks of 64 that are never freed; the pool itself outlives
// every handle, including handles in objects destroyed at exit.
struct BrushPool {
  // Growing the vector moves only the owning pointers, not the records, so the raw pointers held
  // by brushes stay valid.
  std::vector<std::unique_ptr<BrushRep[]>> blocks;
  BrushRep* freeList = nullptr;

  BrushRep* take() {
    if (!freeList) {
      blocks.push_back(std::make_unique<BrushRep[]>(kPoolBlock));
      BrushRep* block = blocks.back().get();
      // Linked from the last record to the first, so a new block is handed out from index 0
      // upwards.
      for (int i = kPoolBlock - 1; i >= 0; --i) block[i].nextFree = freeList, freeList = &block[i];
    }
    BrushRep* r = freeList;
    freeList = r->nextFree;
    r->nextFree = nullptr;
    r->refs = 1;
    return r;
  }
  void give(BrushRep* r) {
    // Resetting here releases the textures at once and lets take rely on default contents.
    r->reset();
    r->nextFree = freeList;
    freeList = r;
  }
};

BrushPool& pool = *new BrushPool;

// Gaps are counted: canvases in layers 0 and 2 give 3.
int computeLayerCount(const BrushState& s) {
  for (int i = kBrushLayers; i > 0; --i)
    if (s.layers[i - 1].canvas) return i;
  return 0;
}

} // namespace

void BrushRep::reset() {
  state = BrushState{};
  layerCount = 0;
  resolvePending = false;
  for (Texture& t : textures) t = Texture();
}

Brush::Brush() : rep_(pool.take()) {}

Brush::Brush(const Brush& other) : rep_(other.rep_) { ++rep_->refs; }

Brush::Brush(const Brush& base, const Brush& overlay) : rep_(pool.take()) {
  const BrushRep& b = *base.rep_;
  const BrushRep& o = *overlay.rep_;
  BrushRep& r = *rep_;
  r.state = b.state;
  r.layerCount = b.layerCount;
  r.resolvePending = b.resolvePending;
  for (int i = 0; i < b.layerCount; ++i) r.textures[i] = b.textures[i];
  r.state.red *= o.state.red;
  r.state.green *= o.state.green;
  r.state.blue *= o.state.blue;
  r.state.alpha *= o.state.alpha;
  r.state.shininess = b.state.shininess + o.state.shininess;
  // None and alpha are values that resolveBlend derives itself, so in an overlay they don't
  // replace the base's blend.
  if (o.state.blend != kBlendNone && o.state.blend != kBlendAlpha) r.state.blend = o.state.blend;
  r.state.fx = b.state.fx | o.state.fx;
  r.layerCount = std::max(b.layerCount, o.layerCount);
  // Layers merge one by one: with base layers 0 and 1 and an overlay canvas only in 1, the result
  // has the base's 0 and the overlay's 1.
  for (int i = 0; i < r.layerCount; ++i)
    if (o.state.layers[i].canvas) {
      r.state.layers[i].canvas = o.state.layers[i].canvas;
      r.textures[i] = o.textures[i];
    }
  // The multiplied alpha or the replaced textures may call for another blend than the one copied
  // from the base.
  r.resolvePending = true;
}

Brush::~Brush() { release(); }

void Brush::release() {
  if (--rep_->refs == 0) pool.give(rep_);
}

Brush& Brush::operator=(const Brush& other) {
  // Counting up before the release keeps self-assignment from dropping the count to 0 and
  // resetting the record.
  ++other.rep_->refs;
  release();
  rep_ = other.rep_;
  return *this;
}

BrushRep* Brush::unique() {
  if (rep_->refs < 2) return rep_;
  // At least one other holder remains, so the old record stays off the free list while it is
  // copied.
  --rep_->refs;
  const BrushRep& old = *rep_;
  BrushRep* r = pool.take();
  r->state = old.state;
  r->layerCount = old.layerCount;
  r->resolvePending = old.resolvePending;
  // Every layer's texture, also one whose frame gave no canvas (past layerCount).
  for (int i = 0; i < kBrushLayers; ++i) r->textures[i] = old.textures[i];
  rep_ = r;
  return r;
}

void Brush::setColor(const Vector& c) {
  BrushState& s = unique()->state;
  s.red = c.x, s.green = c.y, s.blue = c.z;
}

void Brush::setAlpha(float alpha) {
  BrushRep* r = unique();
  // Resolution only asks whether alpha is below 1: going from 1 to 0.5 needs a new one, from 0.5
  // to 0.3 does not.
  if ((r->state.alpha < 1) != (alpha < 1)) r->resolvePending = true;
  r->state.alpha = alpha;
}

void Brush::setShininess(float shininess) { unique()->state.shininess = shininess; }

void Brush::setBlend(int blend) {
  BrushRep* r = unique();
  r->state.blend = blend;
  r->resolvePending = true;
}

void Brush::setFX(uint32_t fx) { unique()->state.fx = fx; }

void Brush::setTexture(int index, const Texture& texture, int frame) {
  BrushRep* r = unique();
  r->textures[index] = texture;
  r->state.layers[index].canvas = texture.getFrame(frame);
  // Recomputed in full because a frame without a canvas can also lower the count.
  r->layerCount = computeLayerCount(r->state);
  r->resolvePending = true;
}

int Brush::resolveBlend() {
  if (!rep_->resolvePending) return rep_->state.blend;
  const Texture& t0 = rep_->textures[0];
  const int flags0 = t0.getFlags();
  const BrushRep& r = *rep_;
  // Counts textured layers from layer 0 up, stopping at the first one without a canvas or with
  // texture blend 0.
  int leading = 0;
  while (leading < r.layerCount && r.state.layers[leading].canvas && r.textures[leading].getBlend() != 0) ++leading;

  // The alpha test bit is derived afresh each time, so one set for an earlier texture does not
  // linger.
  uint32_t fx = r.state.fx & ~uint32_t(kFxAlphaTest);
  int blend = r.state.blend;
  // Two or more leading layers force no blending, whatever the alpha. Otherwise an alpha below 1
  // turns none into alpha but leaves other blends alone.
  if (leading > 1) {
    blend = kBlendNone;
  } else if (r.state.alpha < 1) {
    if (flags0 & kCanvasMaskedTexture) fx |= kFxAlphaTest;
    if (blend == kBlendNone) blend = kBlendAlpha;
  } else if (t0.isTransparent()) {
    // The alpha test handles a masked texture at full alpha, so alpha blending is dropped; other
    // transparent textures need the blending instead.
    if (flags0 & kCanvasMaskedTexture) {
      if (blend == kBlendAlpha) blend = kBlendNone;
      fx |= kFxAlphaTest;
    } else if (blend == kBlendNone) {
      blend = kBlendAlpha;
    }
  } else if (blend == kBlendAlpha) {
    // Undoes an earlier resolution: once alpha goes from 0.5 back to 1 over an opaque texture, the
    // stored alpha blend returns to none.
    blend = kBlendNone;
  }
  // A new blend is a change like a setter's; the derived fx bit and the cleared
  // flag are the same for every sharer of the record.
  if (blend != r.state.blend) unique()->state.blend = blend;
  // Written through rep_, not r: unique may have moved this handle to a new record while r still
  // names the old one.
  rep_->state.fx = fx;
  rep_->resolvePending = false;
  return blend;
}

void Brush::refresh() {
  resolveBlend();
  // Fetched after resolveBlend, which can replace the record.
  BrushRep& r = *rep_;
  for (int i = 0; i < r.layerCount; ++i) {
    TexLayer& l = r.state.layers[i];
    const Texture& t = r.textures[i];
    l.matrix = t.getMatrix();
    l.blend = t.getBlend();
    l.coords = t.getCoords();
  }
}

const BrushState& Brush::renderState() {
  refresh();
  return rep_->state;
}

bool Brush::compare(Brush& other) {
  other.refresh();
  refresh();
  // The byte order says nothing about which alpha or colour is larger; it only has to be
  // consistent, which is why both sides are refreshed first.
  return std::memcmp(&rep_->state, &other.rep_->state, sizeof(BrushState)) < 0;
}

bool Brush::equals(Brush& other) {
  other.refresh();
  refresh();
  // Textures count only through their layer's canvas, matrix, blend and coords, so brushes with
  // separate records can be equal.
  return std::memcmp(&rep_->state, &other.rep_->state, sizeof(BrushState)) == 0;
}
