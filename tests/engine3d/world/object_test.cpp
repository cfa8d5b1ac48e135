// Objects: velocity, tweened render transforms, emitted sound channels, and
// copies of object trees with their animators.
#include <gtest/gtest.h>

#include "engine3d/world/listener.h"
#include "engine3d/world/object.h"
#include "tests/support/fakes/fake_audio.h"
#include "tests/engine3d/world/geom_expect.h"

namespace {

TEST(ObjectTween, TweenOneOrUncapturedDrawsAtTheWorldTransform) {
  Object o;
  o.setLocalPosition({4, 0, 0});
  // Without a captured pose there is nothing to blend from, so the tween of 0.5 has no effect.
  o.beginRender(0.5f); // never captured
  EXPECT_EQ(o.getRenderTransform().position, Vector(4, 0, 0));
  // The capture holds x = 4 as the start of the blend. Tween 1 draws at the current x = 8, tween 0
  // at the captured 4, and 0.25 at 4 + 0.25 * 4 = 5.
  o.capture();
  o.setLocalPosition({8, 0, 0});
  o.beginRender(1);
  EXPECT_EQ(o.getRenderTransform().position, Vector(8, 0, 0));
  o.beginRender(0);
  EXPECT_EQ(o.getRenderTransform().position, Vector(4, 0, 0));
  o.beginRender(0.25f);
  EXPECT_VEC_NEAR(o.getRenderTransform().position, Vector(5, 0, 0), 1e-6f);
}

TEST(ObjectTween, RotationAndScaleBlend) {
  Object o;
  o.setLocalScale({1, 1, 1});
  o.capture();
  o.setLocalRotation(quatFromEuler(0, kHalfPi, 0));
  o.setLocalScale({3, 3, 3});
  o.beginRender(0.5f);
  // Halfway through a 90 degree turn is 45 degrees, and halfway between scales 1 and 3 is 2.
  // Rotation and scale are blended apart: averaging the two matrices would shorten the turned
  // axes.
  Matrix expected = rotationY(kQuarterPi);
  const Matrix& m = o.getRenderTransform().matrix;
  EXPECT_VEC_NEAR(m.k, expected.k.scaled(2), 1e-5f);
  EXPECT_VEC_NEAR(m.i, expected.i.scaled(2), 1e-5f);
}

TEST(ObjectTween, NegativeDotGoesTheShortWayAndNearRotationsBlendLinearly) {
  Object o;
  Quat q = quatFromEuler(0, 0.5f, 0);
  o.setLocalRotation(q);
  o.capture();
  o.setLocalRotation(q.negated()); // the same rotation, opposite sign
  // The dot product of q and -q is -1. Unless one of them is negated before blending, the halfway
  // point would be the zero quaternion, which is no rotation.
  o.beginRender(0.5f);
  EXPECT_MAT_NEAR(o.getRenderTransform().matrix, Matrix::fromQuat(q), 1e-5f);
  // Closer than the threshold: linear weights, not renormalised.
  Quat a(1, 0, 0, 0), b = Quat(1, 0, 0.001f, 0).divided(Quat(1, 0, 0.001f, 0).length());
  Quat blended = quatBlend(a, b, 0.5f);
  // The y of a is 0, so half weight on each side leaves exactly half of b.y.
  EXPECT_FLOAT_EQ(blended.y, b.y * 0.5f);
}

TEST(ObjectUpdate, VelocityIsTheMoveSinceThePreviousUpdate) {
  Object o;
  o.setLocalPosition({2, 0, -4});
  o.update(2);
  // Divides the move since the previous transform, here from the origin, by the elapsed time given
  // to update: (2, 0, -4) / 2. The current pose then becomes the previous one for the next step.
  o.updateVelocity();
  EXPECT_EQ(o.getVelocity(), Vector(1, 0, -2));
  EXPECT_EQ(o.getPrevTransform().position, Vector(2, 0, -4));
  o.reset();
  EXPECT_EQ(o.getVelocity(), Vector(0, 0, 0));
}

TEST(ObjectSound, ChannelsAreListedOnceAndFinishedEntriesReused) {
  // Declared before the object so that it is destroyed after it: an object still moves its
  // channels while it is being destroyed.
  FakeAudio audio;
  Object o;
  o.setLocalPosition({1, 2, 3});
  audio.nextChannel = fakeChannel(1);
  EXPECT_EQ(o.emitSound(fakeSound()), fakeChannel(1));
  // The audio hands out the same channel again. It is returned as usual but must not be listed
  // twice, or each render would move it twice.
  EXPECT_EQ(o.emitSound(fakeSound()), fakeChannel(1));
  audio.nextChannel = fakeChannel(2);
  o.emitSound(fakeSound());
  EXPECT_EQ(o.getChannels(), (std::vector<Channel*>{fakeChannel(1), fakeChannel(2)}));
  // A null sound gives no channel, even though the audio has one ready.
  EXPECT_EQ(o.emitSound(nullptr), nullptr);

  // A render moves playing channels and empties finished ones.
  audio.playing[fakeChannel(1)] = false;
  o.setLocalPosition({5, 5, 5});
  // A finished channel's entry is set to null, not erased, so the other channel keeps its index.
  // The next emitted sound takes the empty slot before the list grows.
  o.beginRender(1);
  EXPECT_EQ(o.getChannels(), (std::vector<Channel*>{nullptr, fakeChannel(2)}));
  EXPECT_EQ(audio.moves[fakeChannel(2)].back().position, Vector(5, 5, 5));
  audio.nextChannel = fakeChannel(3);
  o.emitSound(fakeSound());
  EXPECT_EQ(o.getChannels(), (std::vector<Channel*>{fakeChannel(3), fakeChannel(2)}));
  audio.nextChannel = nullptr;
  // When the audio has no channel to give, the caller gets null and must be ready for it.
  EXPECT_EQ(o.emitSound(fakeSound()), nullptr);
}

TEST(ObjectSound, AFreedObjectLeavesItsSoundsAtRest) {
  FakeAudio audio;
  auto* o = new Object;
  o->setLocalPosition({7, 0, 0});
  audio.nextChannel = fakeChannel(1);
  o->emitSound(fakeSound());
  o->update(1);
  o->setLocalPosition({9, 0, 0});
  // Gives the object a velocity just before it is destroyed, so the zero checked below cannot be a
  // leftover from an object at rest.
  o->updateVelocity();
  o->destroy();
  // The record belongs to the fake audio, not to the object, so it can be read after the
  // destruction. The sound may play on, and a velocity left on it would describe motion that has
  // ended.
  const auto& last = audio.moves[fakeChannel(1)].back();
  EXPECT_EQ(last.position, Vector(9, 0, 0));
  EXPECT_EQ(last.velocity, Vector(0, 0, 0));
}

TEST(ObjectSound, WithoutAudioNothingPlaysAndListenersArePlainObjects) {
  // Also shows that the fakes of earlier tests are no longer installed; with one in place, the
  // rest of this test would prove nothing.
  ASSERT_EQ(spatialAudio(), nullptr); // no platform runtime, no audio
  Object o;
  EXPECT_EQ(o.emitSound(fakeSound()), nullptr);
  auto* ear = new Listener(1, 1, 1);
  ear->update();
  Entity* copy = ear->copyTree();
  // A listener's copy is again a listener, whereas a camera's copy is only an object.
  EXPECT_NE(copy->asListener(), nullptr);
  copy->destroy();
  ear->destroy();
}

TEST(ObjectCopy, CopiesKeepSettingsNotStateAndChildrenKeepTheirOrder) {
  Object root;
  root.setName("root");
  root.setCollisionType(4);
  root.setRadius(2.5f);
  root.setPickMode(2);
  root.setObscurer(true);
  // The animation key and the capture are state, which the copy must start without. The values set
  // above them are settings, which it must keep.
  root.ownAnimation().setPositionKey(0, {1, 0, 0});
  root.capture();
  auto* a = new Object;
  a->setName("a");
  auto* b = new Object;
  b->setName("b");
  a->setParent(&root);
  b->setParent(&root);

  Object* copy = root.copyTree();
  EXPECT_EQ(copy->getName(), "root");
  EXPECT_EQ(copy->getCollisionType(), 4);
  EXPECT_EQ(copy->getRadius(), 2.5f);
  EXPECT_EQ(copy->getPickMode(), 2);
  EXPECT_TRUE(copy->isObscurer());
  EXPECT_FALSE(copy->isCaptured());
  EXPECT_EQ(copy->getAnimation().countPositionKeys(), 0);
  // The copy is the root of its own tree, attached to nothing, so the test has to destroy it.
  EXPECT_EQ(copy->getParent(), nullptr);
  ASSERT_EQ(copy->getChildren().size(), 2u);
  EXPECT_EQ(copy->getChildren()[0]->getName(), "a");
  EXPECT_EQ(copy->getChildren()[1]->getName(), "b");
  copy->destroy();
}

TEST(ObjectCopy, ACopiedAnimatorDrivesTheCopies) {
  Object root;
  auto* child = new Object;
  child->setParent(&root);
  child->ownAnimation().setPositionKey(0, {0, 0, 0});
  child->ownAnimation().setPositionKey(10, {10, 0, 0});
  // The animator is given only the root and finds the child through the tree, so the child is
  // attached first.
  root.setAnimator(std::make_unique<Animator>(&root, 10));
  root.getAnimator()->animate(1, 1, 0, 0);
  // The key positions run from 0 to 10 over 10 time units, so time 3 puts the child at x = 3.
  root.update(3);

  Object* copy = root.copyTree();
  Animator* a = copy->getAnimator();
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->animating()); // copies start stopped
  ASSERT_EQ(a->getObjects().size(), 2u);
  // The copied animator must list the copied objects in the same order. If it still pointed at the
  // originals, animating the copy would move them.
  EXPECT_EQ(a->getObjects()[0], copy);
  EXPECT_EQ(a->getObjects()[1], copy->getChildren()[0]);
  a->animate(1, 1, 0, 0);
  copy->update(5);
  // The copy runs on its own time: it starts at 0 and reaches 5, while the original child stays at
  // 3.
  EXPECT_VEC_NEAR(copy->getChildren()[0]->getLocalPosition(), Vector(5, 0, 0), 1e-5f);
  EXPECT_VEC_NEAR(child->getLocalPosition(), Vector(3, 0, 0), 1e-5f);
  copy->destroy();
}

} // namespace
