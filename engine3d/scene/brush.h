// Brush: how geometry looks. A small handle to a shared, counted BrushRep taken
// from a pool of 64-record blocks; copies share the record and every setter
// copies it first when it is shared. Before drawing, the blend is worked out
// from the alpha and the first textures (blend resolution) and the layers are
// refreshed from their textures, giving the BrushState the Scene applies.
#pragma once

#include "engine3d/scene/brush_state.h"
#include "engine3d/geom/geom_vector.h"
#include "engine3d/scene/texture.h"

struct BrushRep {
  int refs = 1;
  BrushRep* nextFree = nullptr; // while on the pool's free list
  BrushState state;
  int layerCount = 0; // 1 + the highest layer with a canvas; 0 for none
  bool resolvePending = false;
  Texture textures[kBrushLayers];

  // Back to the defaults, textures released.
  void reset();
};

class Brush {
public:
  // Colour (1, 1, 1), shininess 0, alpha 1, blend 0, fx 0, no layers.
  Brush();
  Brush(const Brush& other);
  // A new brush: base with the overlay's colour and alpha multiplied in, the
  // shininesses added, a blend other than 0 and 1 taken over, the effects
  // combined and the overlay's textured layers put over the base's.
  Brush(const Brush& base, const Brush& overlay);
  ~Brush();
  Brush& operator=(const Brush& other);

  // The handle's own record, copied first when shared.
  BrushRep* unique();

  void setColor(const Vector& color);
  void setAlpha(float alpha);
  void setShininess(float shininess);
  void setBlend(int blend);
  void setFX(uint32_t fx);
  // Layer index 0..7 (checked by the callers); an out-of-range frame leaves the
  // layer without a canvas but keeps the texture.
  void setTexture(int index, const Texture& texture, int frame);

  float getAlpha() const { return rep_->state.alpha; }
  Vector getColor() const { return {rep_->state.red, rep_->state.green, rep_->state.blue}; }
  float getShininess() const { return rep_->state.shininess; }
  uint32_t getFX() const { return rep_->state.fx; }
  const Texture& getTexture(int index) const { return rep_->textures[index]; }
  int layerCount() const { return rep_->layerCount; }
  // The stored blend after resolution.
  int resolveBlend();
  // Resolves, refreshes the layers from their textures and returns the state.
  const BrushState& renderState();
  // True when this brush orders before other by the bytes of their resolved
  // states; equal brushes order neither way.
  bool compare(Brush& other);
  bool equals(Brush& other);

  const BrushRep* rep() const { return rep_; }
  int useCount() const { return rep_->refs; }

private:
  void release();
  void refresh();
  BrushRep* rep_;
};
