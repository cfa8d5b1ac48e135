// User-type objects: lists, For Each, reference counts, handles, text form.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "runtime/lang/runtime_string.h"
#include "runtime/lang/tracked_allocator.h"
#include "tests/runtime/lang/language_fixture.h"
#include "tests/runtime/lang/test_types.h"

namespace {

using torva::test::LanguageTest;
using torva::test::TestType;

// Gives each test its own type with one integer field, plus helpers to append an object and to
// read the live list as plain numbers.
class Objects : public LanguageTest {
protected:
  // The list heads inside the type point to themselves when empty, so it must stay at one address;
  // TestType forbids copying for that reason.
  TestType<1> counter{{&tvIntType}};

  ObjectHeader* newCounter(int value) {
    ObjectHeader* o = tvObjNew(&counter.type);
    o->fields[0] = static_cast<Word>(value);
    return o;
  }
  // Walks the list as compiled code would, so deleted objects that are still referenced do not
  // show up.
  std::vector<int> values() {
    std::vector<int> out;
    for (ObjectHeader* o = tvObjFirst(&counter.type); o; o = tvObjNext(o))
      out.push_back(static_cast<int>(o->fields[0]));
    return out;
  }
};

TEST_F(Objects, NewObjectsJoinTheEndOfTheListWithZeroFields) {
  ObjectHeader* a = tvObjNew(&counter.type);
  // The fields lie directly behind the header in the same piece of memory, with no allocation of
  // their own.
  EXPECT_EQ(a->fields, reinterpret_cast<Word*>(a + 1));
  EXPECT_EQ(a->fields[0], 0u);
  // The one reference is the list's own, which tvObjDelete gives up; variables and fields add
  // theirs through tvObjStore.
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(a->type, &counter.type);
  newCounter(7);
  EXPECT_EQ(values(), (std::vector<int>{0, 7}));
  EXPECT_EQ(activeObjectCount(), 2);
  // Active counts the objects not yet deleted, unreleased those whose memory is still in use. The
  // two part when a deleted object is still referenced.
  EXPECT_EQ(unreleasedObjectCount(), 2);
  EXPECT_EQ(tvObjLast(&counter.type)->fields[0], 7u);
  EXPECT_EQ(tvObjPrev(tvObjLast(&counter.type)), a);
}

// The loop variable holds a reference, so a deleted current object keeps its memory until
// tvObjEachNext has moved on from it. At the end the variable is set to null, which drops the last
// such reference.
TEST_F(Objects, ForEachWithTheCurrentObjectDeletedVisitsEveryOtherOnce) {
  for (int i = 0; i < 6; ++i) newCounter(i);
  struct Case {
    const char* name;
    bool (*deletes)(int value);
  } cases[] = {
      {"one in the middle", [](int v) { return v == 2; }},
      {"every one", [](int) { return true; }},
      {"the last", [](int v) { return v == 5; }},
  };
  for (const Case& c : cases) {
    // The list is copied first because the loop body changes it.
    std::vector<int> before = values(), visited;
    ObjectHeader* loop = nullptr;
    for (int found = tvObjEachFirst(&loop, &counter.type); found; found = tvObjEachNext(&loop)) {
      visited.push_back(static_cast<int>(loop->fields[0]));
      if (c.deletes(visited.back())) tvObjDelete(loop);
    }
    EXPECT_EQ(loop, nullptr) << c.name;
    EXPECT_EQ(visited, before) << c.name;
    // Appends 0 to 5 and then trims from the front. After the first case five old objects remain,
    // so eleven are cut back to the six new ones; after the second none remain and nothing is cut.
    for (int i = 0; i < 6; ++i) newCounter(i); // fresh list for the next case
    while (values().size() > 6) tvObjDelete(tvObjFirst(&counter.type));
  }
}

TEST_F(Objects, MemoryIsReusedOnlyAfterTheLastReferenceGoes) {
  ObjectHeader* a = newCounter(1);
  ObjectHeader* variable = nullptr;
  tvObjStore(&variable, a);
  EXPECT_EQ(a->refCount, 2);

  // The count falls from 2 to 1: the object is dead and loses its fields at once, but its memory
  // waits for the variable.
  tvObjDelete(a);
  EXPECT_EQ(a->fields, nullptr);
  EXPECT_EQ(activeObjectCount(), 0);
  EXPECT_EQ(unreleasedObjectCount(), 1);
  EXPECT_EQ(tvObjFirst(&counter.type), nullptr); // dead objects are invisible
  EXPECT_NE(counter.type.free.prev, a);
  EXPECT_NE(newCounter(2), a);

  tvObjStore(&variable, nullptr);
  // Still one, but a different one: a has gone to the free list and the object made with value 2
  // remains.
  EXPECT_EQ(unreleasedObjectCount(), 1);
  EXPECT_EQ(counter.type.free.prev, a); // now at the tail of the free list
  tvObjDelete(a);                       // already deleted: nothing
  tvObjDelete(nullptr);
  EXPECT_EQ(unreleasedObjectCount(), 1);
}

TEST_F(Objects, BlocksHold512Objects) {
  for (int i = 0; i < kObjectsPerBlock; ++i) newCounter(i);
  // 512 objects, fields included, come from a single allocation, and the next object takes a
  // second.
  EXPECT_EQ(trackedBlockCount(), 1u);
  newCounter(512);
  EXPECT_EQ(trackedBlockCount(), 2u);
}

TEST_F(Objects, CompareTreatsDeletedAsNull) {
  ObjectHeader *a = newCounter(1), *b = newCounter(2), *dead = newCounter(3);
  ObjectHeader* holder = nullptr;
  // The holder keeps the dead object's memory from being reused, so the comparison below meets a
  // deleted object and not a new one.
  tvObjStore(&holder, dead);
  tvObjDelete(dead);
  // The result says whether the two differ and gives no order: 1 for different, 0 for the same.
  EXPECT_EQ(tvObjCompare(a, b), 1);
  EXPECT_EQ(tvObjCompare(a, a), 0);
  EXPECT_EQ(tvObjCompare(dead, nullptr), 0);
  EXPECT_EQ(tvObjCompare(nullptr, nullptr), 0);
  EXPECT_EQ(tvObjCompare(a, nullptr), 1);
}

TEST_F(Objects, HandlesAreStableNeverReusedAndNullAfterDelete) {
  TestType<1> other{{&tvIntType}};
  ObjectHeader *a = newCounter(1), *b = newCounter(2);
  ObjectHeader* stranger = tvObjNew(&other.type);
  EXPECT_EQ(tvObjToHandle(nullptr), 0);
  int ha = tvObjToHandle(a);
  EXPECT_EQ(ha, 1);
  EXPECT_EQ(tvObjToHandle(a), ha);
  int hb = tvObjToHandle(b);
  EXPECT_GT(hb, ha);
  EXPECT_EQ(tvObjFromHandle(ha, &counter.type), a);
  // A handle is resolved together with a type, so the valid handle of another type's object gives
  // null.
  EXPECT_EQ(tvObjFromHandle(tvObjToHandle(stranger), &counter.type), nullptr);
  EXPECT_EQ(tvObjFromHandle(999, &counter.type), nullptr);

  tvObjDelete(a);
  EXPECT_EQ(tvObjFromHandle(ha, &counter.type), nullptr);
  EXPECT_EQ(tvObjToHandle(a), 0);
  // The stranger got its handle above, so the order in which the two arguments are evaluated does
  // not matter. The new object must get a higher number even if it takes over a's memory.
  EXPECT_GT(tvObjToHandle(newCounter(3)), tvObjToHandle(stranger));
}

TEST_F(Objects, HandlesStartAtOneInEachRun) {
  EXPECT_EQ(tvObjToHandle(newCounter(1)), 1);
  basic_destroy();
  // Destroying the run-time freed the object blocks, but the type belongs to the test and its list
  // heads still point into them. Both must be made empty again before the next object.
  counter.type.used = {nullptr, &counter.type.used, &counter.type.used, nullptr, 0};
  counter.type.free = {nullptr, &counter.type.free, &counter.type.free, nullptr, 0};
  ASSERT_TRUE(basic_create());
  EXPECT_EQ(tvObjToHandle(newCounter(1)), 1);
}

TEST_F(Objects, InsertMovesWithinTheList) {
  ObjectHeader *a = newCounter(1), *b = newCounter(2), *c = newCounter(3);
  tvObjInsBefore(c, a);
  EXPECT_EQ(values(), (std::vector<int>{3, 1, 2}));
  tvObjInsAfter(c, b);
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));
  tvObjInsAfter(a, c);
  EXPECT_EQ(values(), (std::vector<int>{2, 3, 1}));
  // An object inserted next to itself must stay where it is, with its links intact.
  tvObjInsBefore(b, b);
  tvObjInsAfter(b, b);
  EXPECT_EQ(values(), (std::vector<int>{2, 3, 1}));
}

TEST_F(Objects, DeleteReleasesStringsObjectsAndFieldArrays) {
  // An array of three strings as a field: the object's word holds a pointer to separately
  // allocated elements, which start as zero.
  VectorType names{kFieldArrayKind, 3, &tvStrType};
  TestType<3> holder{{&tvStrType, nullptr, torva::test::record(names)}};
  holder.fields[1] = counter.record();
  ObjectHeader* target = newCounter(5);
  ObjectHeader* o = tvObjNew(&holder.type);
  Word* elements = wordToPointer<Word>(o->fields[2]);
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ(elements[0] | elements[1] | elements[2], 0u);

  tvStrStore(reinterpret_cast<RuntimeString**>(&o->fields[0]), tvStrConst("name"));
  tvStrStore(reinterpret_cast<RuntimeString**>(&elements[1]), tvStrConst("one"));
  tvObjStore(reinterpret_cast<ObjectHeader**>(&o->fields[1]), target);
  // The field's reference is now the only one left, so deleting o below must also free target.
  tvObjDelete(target); // still held by the field
  size_t blocksBefore = trackedBlockCount();

  tvObjDelete(o);
  EXPECT_EQ(activeStringCount(), 0);
  EXPECT_EQ(unreleasedObjectCount(), 0); // the field held target's last reference
  EXPECT_EQ(counter.type.free.prev, target);
  // The one allocation that goes is the field array; the blocks of objects and strings are kept
  // for reuse.
  EXPECT_EQ(trackedBlockCount(), blocksBefore - 1);
}

TEST_F(Objects, DeleteEachDeletesEveryLiveObject) {
  TestType<2> linked{{&tvIntType, nullptr}};
  // A type that refers to itself can be completed only after it exists, hence the null placeholder
  // above.
  linked.fields[1] = linked.record();
  ObjectHeader* first = tvObjNew(&linked.type);
  ObjectHeader* second = tvObjNew(&linked.type);
  tvObjNew(&linked.type);
  // The second object is deleted but still held by the first one's field, so
  // deleting the first frees it while Delete Each walks past it.
  tvObjStore(reinterpret_cast<ObjectHeader**>(&first->fields[1]), second);
  tvObjDelete(second);
  tvObjDeleteEach(&linked.type);
  EXPECT_EQ(tvObjFirst(&linked.type), nullptr);
  EXPECT_EQ(activeObjectCount(), 0);
  EXPECT_EQ(unreleasedObjectCount(), 0);
}

TEST_F(Objects, TextFormShowsFieldsInOrder) {
  TestType<5> mixed{{&tvIntType, &tvFltType, &tvStrType, nullptr, &tvCStrType}};
  mixed.fields[3] = mixed.record();
  ObjectHeader* o = tvObjNew(&mixed.type);
  o->fields[0] = static_cast<Word>(-3);
  // Fields are raw words, so a float is stored by its bits and not converted to an integer.
  o->fields[1] = std::bit_cast<Word>(2.5f);
  EXPECT_EQ(tvObjToStr(o)->value, R"([-3,2.500000,"",[NULL],???])");

  tvStrStore(reinterpret_cast<RuntimeString**>(&o->fields[2]), tvStrConst("a,b"));
  // The object now refers to itself; writing [ROOT] for the object the text started from keeps the
  // output from running on without end.
  tvObjStore(reinterpret_cast<ObjectHeader**>(&o->fields[3]), o);
  EXPECT_EQ(tvObjToStr(o)->value, R"([-3,2.500000,"a,b",[ROOT],???])");

  EXPECT_EQ(tvObjToStr(nullptr)->value, "[NULL]");
  tvObjDelete(o);
  EXPECT_EQ(tvObjToStr(o)->value, "[NULL]");
}

TEST_F(Objects, TextFormStopsAtTheNinthLevel) {
  TestType<2> chain{{&tvIntType, nullptr}};
  chain.fields[1] = chain.record();
  std::vector<ObjectHeader*> links;
  for (int i = 1; i <= 9; ++i) {
    links.push_back(tvObjNew(&chain.type));
    links.back()->fields[0] = static_cast<Word>(i);
  }
  // Links 1 to 2 and so on up to 8 to 9; the ninth object's link stays null.
  for (int i = 0; i < 8; ++i)
    tvObjStore(reinterpret_cast<ObjectHeader**>(&links[i]->fields[1]), links[i + 1]);
  EXPECT_EQ(tvObjToStr(links[0])->value, "[1,[2,[3,[4,[5,[6,[7,[8,....]]]]]]]]");
  // Starting one object later, eight objects fit. The null link is then at the ninth level and is
  // still written as [NULL], so the dots stand for a real object alone.
  EXPECT_EQ(tvObjToStr(links[1])->value, "[2,[3,[4,[5,[6,[7,[8,[9,[NULL]]]]]]]]]");
}

TEST_F(Objects, NullObjectErrorIsRaised) {
  // Caught by hand and not with EXPECT_THROW, because the message is checked as well.
  try {
    tvNullObjEx();
    FAIL();
  } catch (const tvEx& e) {
    EXPECT_STREQ(e.message, "Object does not exist");
  }
}

} // namespace
