// Key tracks (ordering, sampling, copy on write, extraction) and the animator's
// playback modes and transitions.
#include <gtest/gtest.h>

#include "engine3d/world/animation.h"
#include "engine3d/world/animator.h"
#include "engine3d/world/object.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

TEST(AnimationKeys, OrderedOneKeyPerFrameAndSampled) {
  Animation a;
  a.setPositionKey(10, {10, 0, 0});
  a.setPositionKey(0, {0, 0, 0});
  a.setPositionKey(5, {4, 0, 0});
  a.setPositionKey(5, {5, 0, 0});
  EXPECT_EQ(a.countPositionKeys(), 3);
  struct Case { float t; float x; };
  for (Case c : {Case{5, 5}, Case{-3, 0}, Case{12.5f, 10}, Case{7.5f, 7.5f}, Case{2.5f, 2.5f}})
    EXPECT_FLOAT_EQ(a.getPosition(c.t).x, c.x) << c.t;
  EXPECT_EQ(a.getScale(3), Vector(1, 1, 1));
  EXPECT_EQ(a.getRotation(3), Quat());
  a.setScaleKey(7, {2, 2, 2});
  EXPECT_EQ(a.getScale(-100), Vector(2, 2, 2));
  EXPECT_EQ(a.getScale(100), Vector(2, 2, 2));
}

TEST(AnimationKeys, OppositeRotationKeysHoldTheRotation) {
  Animation a;
  Quat q = quatFromEuler(0.3f, 0.2f, 0.1f);
  a.setRotationKey(0, q);
  a.setRotationKey(10, q.negated());
  Quat mid = a.getRotation(5);
  EXPECT_NEAR(mid.w, q.w, 1e-6f);
  EXPECT_NEAR(mid.x, q.x, 1e-6f);
}

TEST(AnimationKeys, CopyOnWriteAndExtract) {
  Animation a;
  a.setPositionKey(0, {0, 0, 0});
  Animation b = a;
  EXPECT_TRUE(b.sharesKeysWith(a));
  b.setPositionKey(3, {1, 1, 1});
  EXPECT_EQ(a.countPositionKeys(), 1);
  EXPECT_EQ(b.countPositionKeys(), 2);
  Animation c;
  for (int f : {0, 5, 8, 9}) c.setPositionKey(f, {float(f), 0, 0});
  Animation e = c.extract(5, 8);
  EXPECT_EQ(e.countPositionKeys(), 2);
  EXPECT_FLOAT_EQ(e.getPosition(0).x, 5);
  EXPECT_FLOAT_EQ(e.getPosition(3).x, 8);
}

struct AnimatorFixture : ::testing::Test {
  Object root;
  void SetUp() override {
    root.ownAnimation().setPositionKey(0, {0, 0, 0});
    root.ownAnimation().setPositionKey(10, {10, 0, 0});
    root.setAnimator(std::make_unique<Animator>(&root, 10));
  }
  Animator& an() { return *root.getAnimator(); }
  void step(float e) { root.update(e); }
};

TEST_F(AnimatorFixture, LoopWrapsPingPongReflectsOneShotStops) {
  an().animate(1, 1, 0, 0);
  for (int n = 0; n < 5; ++n) step(2.5f);
  EXPECT_FLOAT_EQ(an().getTime(), 2.5f);
  EXPECT_FLOAT_EQ(root.getLocalPosition().x, 2.5f);

  an().animate(2, 1, 0, 0);
  step(8);
  step(4); // 12 reflects to 8
  EXPECT_FLOAT_EQ(an().getTime(), 8);
  EXPECT_FLOAT_EQ(an().getSpeed(), -1);
  step(10); // -2 reflects to 2
  EXPECT_FLOAT_EQ(an().getTime(), 2);
  EXPECT_FLOAT_EQ(an().getSpeed(), 1);

  an().animate(3, -1, 0, 0);
  EXPECT_FLOAT_EQ(an().getTime(), 10);
  step(6);
  step(6);
  EXPECT_FLOAT_EQ(an().getTime(), 0);
  EXPECT_FALSE(an().animating());
}

TEST_F(AnimatorFixture, TransitionBlendsThenPlays) {
  root.setLocalPosition({20, 0, 0});
  an().animate(1, 1, 0, 10);
  for (int n = 1; n <= 9; ++n) {
    step(1);
    EXPECT_NEAR(root.getLocalPosition().x, 20 - 2.0f * n, 1e-4f) << n;
    EXPECT_TRUE(an().animating());
  }
  step(1); // the blend ends and the time steps in the same update
  EXPECT_FLOAT_EQ(an().getTime(), 1);
  EXPECT_EQ(an().getMode(), 1);
}

TEST_F(AnimatorFixture, StopAndInvalidSequencesChangeNoPose) {
  an().animate(1, 1, 0, 0);
  step(4);
  an().animate(0, 0, 0, 0);
  EXPECT_FALSE(an().animating());
  step(3);
  EXPECT_FLOAT_EQ(root.getLocalPosition().x, 4);
  an().animate(1, 1, an().countSequences(), 0);
  EXPECT_FALSE(an().animating());
  EXPECT_EQ(an().getSequence(), 0);
}

TEST_F(AnimatorFixture, LoadedSequencesMatchObjectsByName) {
  root.setName("body");
  Object other;
  other.setName("body");
  other.ownAnimation().setPositionKey(0, {7, 0, 0});
  Animator source(&other, 4);
  Object stranger;
  stranger.setName("tail");
  stranger.ownAnimation().setPositionKey(0, {9, 0, 0});
  Animator unmatched(&stranger, 6);
  an().loadSequences(source);
  an().loadSequences(unmatched);
  EXPECT_EQ(an().countSequences(), 3);
  EXPECT_EQ(an().getSequenceKeys(0, 1).countPositionKeys(), 1);
  EXPECT_EQ(an().getSequenceKeys(0, 2).countPositionKeys(), 0);
  root.setLocalPosition({3, 3, 3});
  an().animate(1, 1, 2, 0);
  EXPECT_EQ(root.getLocalPosition(), Vector(3, 3, 3)); // no keys: pose kept
  EXPECT_EQ(an().getLength(), 6);
}

TEST(Animator, AFreedObjectOfTheTreeIsNoLongerPlayed) {
  Object root;
  auto* child = new Object;
  child->setParent(&root);
  child->ownAnimation().setPositionKey(0, {0, 0, 0});
  child->ownAnimation().setPositionKey(4, {4, 0, 0});
  root.setAnimator(std::make_unique<Animator>(&root, 4));
  root.getAnimator()->animate(1, 1, 0, 0);
  root.update(1);
  EXPECT_EQ(child->getLocalPosition(), Vector(1, 0, 0));
  child->destroy(); // freed while its root keeps animating
  root.update(1);   // reads no freed memory (checked under AddressSanitizer)
  Animator copy(*root.getAnimator());
  EXPECT_EQ(root.getAnimator()->getObjects()[1], nullptr);
}

} // namespace
