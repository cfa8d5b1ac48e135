// Key states, hit counters and the press ring of the uniform device model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/input/input_device.h"

namespace {

// One step of a script run against a fresh device; Expect* steps check a result.
struct Step {
  // code is a key or button for Down, Up, Set, ExpectHit and ExpectDown and an axis for
  // ExpectAxis; the other kinds ignore it.
  enum Kind { Down, Up, Set, Release, Flush, ExpectGet, ExpectHit, ExpectDown, ExpectAxis } kind;
  int code = 0;
  int value = 0; // expected result (or 1/0 for Set's state)
};

struct Script {
  std::string name;
  std::vector<Step> steps;
};

// Expands to the same step several times in a row, with nothing between the copies.
std::vector<Step> repeat(int times, Step s) { return std::vector<Step>(times, s); }
std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Presses each code from first to last, both included, and releases none of them, so they all stay
// down.
std::vector<Step> pressRange(int first, int last) {
  std::vector<Step> s;
  for (int c = first; c <= last; ++c) s.push_back({Step::Down, c});
  return s;
}
// Expects the queue to hand out first to last in order, one code per call. The middle 0 only fills
// the unused code field.
std::vector<Step> expectQueue(int first, int last) {
  std::vector<Step> s;
  for (int c = first; c <= last; ++c) s.push_back({Step::ExpectGet, 0, c});
  return s;
}

// The queue holds 32 presses while the hit counters have no such limit: of 33 presses the last is
// missing from the queue but still counts as a hit and as down. The wrap script never has more
// than 25 presses waiting, yet queues 45 in total, so it must pass the end of the ring without
// losing any.
const Script kScripts[] = {
    {"33 presses queue the first 32 in order and count all 33",
     concat({pressRange(1, 33), expectQueue(1, 32),
             {{Step::ExpectGet, 0, 0}, {Step::ExpectHit, 33, 1}, {Step::ExpectDown, 33, 1}}})},
    {"33 presses of one key count 33 hits",
     concat({repeat(33, {Step::Down, 30}), {{Step::ExpectHit, 30, 33}}, repeat(32, {Step::ExpectGet, 0, 30}),
             {{Step::ExpectGet, 0, 0}}})},
    {"the ring keeps its order across the wrap",
     concat({pressRange(1, 20), expectQueue(1, 20), pressRange(21, 45), expectQueue(21, 45),
             {{Step::ExpectGet, 0, 0}}})},
    {"KeyHit returns the count, then 0",
     {{Step::Down, 57}, {Step::Up, 57}, {Step::Down, 57}, {Step::ExpectHit, 57, 2},
      {Step::ExpectHit, 57, 0}, {Step::ExpectDown, 57, 1}}},
    {"a flush keeps a held key down and forgets hits and queue",
     {{Step::Down, 42}, {Step::Down, 30}, {Step::Up, 30}, {Step::Flush}, {Step::ExpectDown, 42, 1},
      {Step::ExpectHit, 42, 0}, {Step::ExpectHit, 30, 0}, {Step::ExpectGet, 0, 0}}},
    {"a button held over 5 updates is one hit",
     concat({repeat(5, {Step::Set, 1, 1}),
             {{Step::ExpectHit, 1, 1}, {Step::ExpectGet, 0, 1}, {Step::ExpectGet, 0, 0},
              {Step::Set, 1, 0}, {Step::ExpectDown, 1, 0}, {Step::Set, 1, 1}, {Step::ExpectHit, 1, 1}}})},
    {"codes and axes out of range read 0 and change nothing",
     {{Step::Down, 256}, {Step::Down, -1}, {Step::Set, 1000, 1}, {Step::ExpectGet, 0, 0},
      {Step::ExpectHit, 256, 0}, {Step::ExpectDown, -1, 0}, {Step::ExpectDown, 255, 0},
      {Step::ExpectAxis, 32, 0}, {Step::ExpectAxis, -1, 0}, {Step::Down, 255}, {Step::ExpectGet, 0, 255}}},
    {"reset clears everything",
     {{Step::Down, 5}, {Step::Release}, {Step::ExpectDown, 5, 0}, {Step::ExpectHit, 5, 0},
      {Step::ExpectGet, 0, 0}}},
};

// Each script gets its own device, so no state passes from one to the next. The two traces put the
// script name and the step number, counted from 0, into a failure message.
TEST(InputDevice, RingAndCounters) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    InputDevice d;
    int index = 0;
    for (const Step& s : script.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      switch (s.kind) {
      case Step::Down: d.downEvent(s.code); break;
      case Step::Up: d.upEvent(s.code); break;
      case Step::Set: d.setKeyState(s.code, s.value != 0); break;
      case Step::Release: d.reset(); break;
      case Step::Flush: d.flush(); break;
      case Step::ExpectGet: EXPECT_EQ(d.getKey(), s.value); break;
      case Step::ExpectHit: EXPECT_EQ(d.keyHit(s.code), s.value); break;
      // keyDown yields a truth value, so the expected number is turned into one first.
      case Step::ExpectDown: EXPECT_EQ(d.keyDown(s.code), s.value != 0); break;
      case Step::ExpectAxis: EXPECT_EQ(d.getAxisState(s.code), 0.0f); break;
      }
    }
  }
}

} // namespace
