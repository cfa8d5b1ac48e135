// Brushes: copy on write, the pool, blend resolution, combining and ordering.
#include <gtest/gtest.h>

#include <functional>

#include "engine3d/scene/brush.h"
#include "media/gfx/canvas.h"
#include "tests/engine3d/scene/scene_fixture.h"

namespace {

// Checks a brush handle over a shared, counted record: when setters copy it, how released records
// are reused, and what render state it resolves to. The fixture publishes a device first, because
// textures take their canvases from the active one. Tests set brushes up through setters, then
// read back record addresses, use counts, resolved blends and the order between brushes.
class Brushes : public DeviceFixture {
protected:
  // One frame is created, so index 0 is the sole valid frame; tests passing 1 or 5 rely on that to
  // get a texture without a canvas.
  Texture texture(int flags) {
    Texture t;
    t.create(4, 4, flags, 1);
    return t;
  }
};

TEST_F(Brushes, CopiesShareUntilASetterCopies) {
  Brush a;
  a.setColor({1, 0, 0});
  Brush b(a);
  EXPECT_EQ(a.rep(), b.rep());
  EXPECT_EQ(a.useCount(), 2);
  // The record has two holders here, so the setter gives b its own copy: a drops back to one
  // holder and b keeps the red set earlier.
  b.setAlpha(0.5f);
  EXPECT_NE(a.rep(), b.rep());
  EXPECT_EQ(a.useCount(), 1);
  EXPECT_FLOAT_EQ(a.getAlpha(), 1);
  EXPECT_FLOAT_EQ(b.getColor().x, 1);
  EXPECT_FLOAT_EQ(b.getColor().y, 0);

  const BrushRep* rep = a.rep();
  // With a use count of 1, an assignment that released before it retained would free the very
  // record it is about to keep.
  Brush& self = a;
  a = self;
  EXPECT_EQ(a.rep(), rep);
  EXPECT_EQ(a.useCount(), 1);
  b = a;
  EXPECT_EQ(a.useCount(), 2);
}

TEST_F(Brushes, ACopyKeepsATextureWhoseFrameGaveNoCanvas) {
  Brush a;
  a.setTexture(0, texture(0), 5); // no frame 5: the layer has no canvas, the texture stays
  Brush b(a);
  // The layer count is 0 at this point, so a copy that went by canvases or by that count would
  // lose the texture.
  b.setAlpha(0.5f); // copies on write
  EXPECT_FALSE(b.getTexture(0).isNull());
}

TEST_F(Brushes, ReleasedRecordsReturnToThePoolCleaned) {
  Texture t = texture(0);
  const BrushRep* rep;
  {
    Brush a;
    a.setTexture(0, t, 0);
    a.setFX(kFxFullBright);
    // Kept for its address alone; the record goes back to the pool when a leaves the scope.
    rep = a.rep();
    EXPECT_EQ(t.useCount(), 2);
  }
  EXPECT_EQ(t.useCount(), 1); // the record let its texture go
  Brush b;
  // The address matches because no other brush takes a record in between.
  EXPECT_EQ(b.rep(), rep);
  EXPECT_EQ(b.getFX(), 0u);
  EXPECT_EQ(b.layerCount(), 0);
  EXPECT_TRUE(b.getTexture(0).isNull());
}

TEST_F(Brushes, BlendResolution) {
  Texture plain = texture(kCanvasColorTexture), masked = texture(kCanvasMaskedTexture),
          alpha = texture(kCanvasColorTexture | kCanvasAlphaTexture);
  struct Case {
    const char* what;
    std::function<void(Brush&)> setup;
    // The resolved blend, not the requested one: two textured leading layers turn a requested 3
    // into 0.
    int blend;
    bool alphaTest;
  } cases[] = {
      {"alpha below 1", [](Brush& b) { b.setAlpha(0.5f); }, 1, false},
      {"alpha 1 drops blend 1", [](Brush& b) { b.setBlend(1); }, 0, false},
      {"masked texture", [&](Brush& b) { b.setTexture(0, masked, 0); }, 0, true},
      {"masked with blend 1", [&](Brush& b) { b.setBlend(1), b.setTexture(0, masked, 0); }, 0, true},
      {"masked and translucent", [&](Brush& b) { b.setTexture(0, masked, 0), b.setAlpha(0.5f); }, 1, true},
      {"alpha texture", [&](Brush& b) { b.setTexture(0, alpha, 0); }, 1, false},
      {"opaque texture keeps add", [&](Brush& b) { b.setTexture(0, plain, 0), b.setBlend(3); }, 3, false},
      {"two leading layers", [&](Brush& b) { b.setTexture(0, plain, 0), b.setTexture(1, plain, 0), b.setBlend(3); },
       0, false},
      {"only layer 1 textured", [&](Brush& b) { b.setTexture(1, alpha, 0), b.setAlpha(0.5f); }, 1, false},
      // No canvas, so no leading layer, but the texture still counts as transparent.
      {"out-of-range frame", [&](Brush& b) { b.setTexture(0, alpha, 1); }, 1, false},
  };
  // A fresh brush for each row keeps one row's resolved state out of the next.
  for (const Case& c : cases) {
    Brush b;
    c.setup(b);
    EXPECT_EQ(b.resolveBlend(), c.blend) << c.what;
    EXPECT_EQ((b.renderState().fx & kFxAlphaTest) != 0, c.alphaTest) << c.what;
  }

  // Alpha changes that stay below 1 do not resolve again; crossing 1 does.
  Brush b;
  b.setAlpha(0.5f);
  EXPECT_EQ(b.resolveBlend(), 1);
  b.setAlpha(0.7f);
  EXPECT_EQ(b.resolveBlend(), 1);
  b.setAlpha(1);
  EXPECT_EQ(b.resolveBlend(), 0);

  // A layer with a frame out of range keeps the texture but no canvas.
  Brush c;
  c.setTexture(2, alpha, 5);
  EXPECT_EQ(c.layerCount(), 0);
  EXPECT_FALSE(c.getTexture(2).isNull());
}

TEST_F(Brushes, RenderStateRefreshesLayersFromTheirTextures) {
  Texture t = texture(0);
  Brush b;
  b.setTexture(0, t, 0);
  // These changes come after setTexture, so renderState has to read the texture again instead of
  // relying on values stored with the layer.
  t.setBlend(3);
  t.setCoords(1);
  t.setScale(2, 2);
  const BrushState& s = b.renderState();
  EXPECT_EQ(s.layers[0].canvas, t.getFrame(0));
  EXPECT_EQ(s.layers[0].blend, 3);
  EXPECT_EQ(s.layers[0].coords, 1);
  EXPECT_EQ(s.layers[0].matrix, t.getMatrix());
  EXPECT_FLOAT_EQ(s.layers[0].matrix[0], 2);
}

TEST_F(Brushes, Combining) {
  Brush base, overlay;
  base.setColor({1, 0, 0});
  base.setAlpha(0.5f);
  base.setShininess(0.25f);
  base.setBlend(3);
  base.setFX(kFxNoFog);
  overlay.setAlpha(0.5f);
  overlay.setShininess(0.5f);
  overlay.setBlend(1);
  overlay.setFX(kFxFullBright);
  Texture t = texture(0);
  overlay.setTexture(1, t, 0);
  // Alpha multiplies, 0.5 * 0.5 = 0.25, while shininess adds, 0.25 + 0.5 = 0.75.
  Brush c(base, overlay);
  EXPECT_FLOAT_EQ(c.getColor().x, 1);
  EXPECT_FLOAT_EQ(c.getColor().y, 0);
  EXPECT_FLOAT_EQ(c.getAlpha(), 0.25f);
  EXPECT_FLOAT_EQ(c.getShininess(), 0.75f);
  EXPECT_EQ(c.getFX() & (kFxNoFog | kFxFullBright), kFxNoFog | kFxFullBright);
  // The count runs up to the highest layer with a canvas, so layer 1 alone gives 2.
  EXPECT_EQ(c.layerCount(), 2);
  EXPECT_TRUE(c.getTexture(1) == t);
  // The base's 3 comes through although the overlay asks for 1 and the combined alpha is below 1.
  EXPECT_EQ(c.resolveBlend(), 3);
  EXPECT_EQ(c.useCount(), 1);
}

TEST_F(Brushes, OrderingByResolvedState) {
  Brush a, b;
  EXPECT_FALSE(a.compare(b));
  EXPECT_FALSE(b.compare(a));
  EXPECT_TRUE(a.equals(b));
  Texture t1 = texture(0), t2;
  t2 = t1;
  a.setTexture(0, t1, 0);
  b.setTexture(0, t2, 0);
  EXPECT_TRUE(a.equals(b));
  Brush c;
  c.setTexture(0, texture(0), 0);
  EXPECT_FALSE(a.equals(c));
  // Unequal brushes must be ordered one way only; which of them comes first is left open.
  EXPECT_NE(a.compare(c), c.compare(a));
  // Alpha 0.5 resolves to blend 1 on both sides, so they are equal again.
  Brush d, e;
  d.setAlpha(0.5f);
  e.setAlpha(0.5f);
  e.setBlend(1);
  EXPECT_TRUE(d.equals(e));
}

} // namespace
