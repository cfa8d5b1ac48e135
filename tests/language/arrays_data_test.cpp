// Array storage, field arrays and DATA reads.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "runtime/arrays.h"
#include "runtime/data_statements.h"
#include "runtime/runtime_string.h"
#include "runtime/thunk.h"
#include "runtime/tracked_allocator.h"
#include "tests/language/command_table.h"
#include "tests/language/test_types.h"

namespace {

using torva::test::LanguageTest;

// An array header as the module holds it, with room for its dimension words.
template <int N> struct TestArray {
  // The dimension words must follow the header directly, because tvDimArray gets just the header's
  // address and finds them behind it.
  ArrayHeader header;
  int32_t dims[N];
};

// Takes a plain function pointer, so a lambda passed here can't capture. A tvEx without a message
// gives "(none)", which keeps it apart from no exception at all.
std::string raisedMessage(void (*f)()) {
  try {
    f();
  } catch (const tvEx& e) {
    return e.message ? e.message : "(none)";
  }
  return "(nothing raised)";
}

class Arrays : public LanguageTest {};

TEST_F(Arrays, DimTurnsHighestIndicesIntoCumulativeCounts) {
  TestArray<1> a{{nullptr, kIntKind, 1}, {10}};
  tvDimArray(&a.header);
  // A highest index of 10 means elements 0 to 10, hence 11.
  EXPECT_EQ(a.dims[0], 11);

  TestArray<2> b{{nullptr, kIntKind, 2}, {2, 3}};
  tvDimArray(&b.header);
  EXPECT_EQ(b.dims[0], 3);
  // The second word is the running product, 3 * 4 = 12, which is also the total number of
  // elements.
  EXPECT_EQ(b.dims[1], 12);
  ASSERT_NE(b.header.data, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b.header.data[i], 0u);
  // b(1,2): first index fastest.
  int i0 = 1, i1 = 2;
  // The first dimension's count is the stride of the second index: 1 + 3 * 2 = 7.
  EXPECT_EQ(i0 + b.dims[0] * i1, 7);
  tvUndimArray(&b.header);
  EXPECT_EQ(b.header.data, nullptr);
  tvUndimArray(&b.header); // no storage: nothing
}

// Storage larger than the address space is memory that cannot be had; its
// size never wraps around to a small block.
TEST_F(Arrays, DimBeyondTheAddressSpaceRaisesTheMemoryError) {
  // The call goes through the command entry because that is where a failed allocation turns into
  // the tvEx caught below.
  auto* dim = reinterpret_cast<void (*)(ArrayHeader*)>(torva::commandEntry<tvDimArray>());
  const size_t blocks = trackedBlockCount();
  // At 4 bytes an element these need 2^32 and 2^33 - 4 bytes. In 32 bits the first would wrap to
  // 0, and a tiny block would pass for the whole array.
  for (int32_t highest : {0x3fffffff, 0x7ffffffe}) {
    TestArray<1> a{{nullptr, kIntKind, 1}, {highest}};
    try {
      dim(&a.header);
      ADD_FAILURE() << highest << ": no error";
    } catch (const tvEx& e) {
      EXPECT_STREQ(e.message, "Not enough memory") << highest;
    }
    // A failed Dim leaves the header without storage and no block behind, so nothing has to be
    // undone.
    EXPECT_EQ(a.header.data, nullptr) << highest;
    EXPECT_EQ(trackedBlockCount(), blocks) << highest;
  }
}

TEST_F(Arrays, UndimReleasesTheStringsOfTheStorageItFrees) {
  TestArray<1> names{{nullptr, kStringKind, 1}, {9}};
  tvDimArray(&names.header);
  // An element word holds the string's pointer itself, so its address can be used as a string
  // variable.
  auto slot = [&](int i) { return reinterpret_cast<RuntimeString**>(&names.header.data[i]); };
  tvStrStore(slot(0), tvStrConst("a"));
  tvStrStore(slot(4), tvStrConst("b"));
  tvStrStore(slot(9), tvStrConst("c"));
  RuntimeString* other = tvStrConst("not in the array");
  // Three strings in the array and one outside it.
  EXPECT_EQ(activeStringCount(), 4);

  // The next Dim's highest index is already in the header when Undim runs.
  names.dims[0] = 2;
  size_t blocks = trackedBlockCount();
  // The string at index 9 lies beyond the new highest index of 2. Undim therefore has to go by the
  // size of the storage it frees, not by the header.
  tvUndimArray(&names.header);
  EXPECT_EQ(activeStringCount(), 1);
  EXPECT_EQ(other->value, "not in the array");
  EXPECT_EQ(trackedBlockCount(), blocks - 1);
  tvDimArray(&names.header);
  EXPECT_EQ(names.dims[0], 3);
}

TEST_F(Arrays, UndimReleasesObjects) {
  torva::test::TestType<1> point{{&tvIntType}};
  TestArray<1> points{{nullptr, kUserKind, 1}, {1}};
  tvDimArray(&points.header);
  ObjectHeader* p = tvObjNew(&point.type);
  tvObjStore(reinterpret_cast<ObjectHeader**>(&points.header.data[1]), p);
  // Deleting the object while the array still refers to it leaves it counted as unreleased;
  // undimming gives up that last reference.
  tvObjDelete(p);
  EXPECT_EQ(unreleasedObjectCount(), 1);
  tvUndimArray(&points.header);
  EXPECT_EQ(unreleasedObjectCount(), 0);
}

TEST_F(Arrays, FieldArraysAreZeroedAndReleaseTheirStrings) {
  VectorType names{kFieldArrayKind, 4, &tvStrType};
  Word* storage = tvVecAlloc(&names);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(storage[i], 0u);
  tvStrStore(reinterpret_cast<RuntimeString**>(&storage[3]), tvStrConst("x"));
  size_t blocks = trackedBlockCount();
  // The type is passed along because the storage is bare words: it tells that they hold strings to
  // be released.
  tvVecFree(storage, &names);
  EXPECT_EQ(activeStringCount(), 0);
  EXPECT_EQ(trackedBlockCount(), blocks - 1);
}

TEST_F(Arrays, BoundsErrors) {
  EXPECT_EQ(raisedMessage(tvArrayBoundsEx), "Array index out of bounds");
  EXPECT_EQ(raisedMessage(tvVecBoundsEx), "Torva array index out of bounds");
}

class Data : public LanguageTest {
protected:
  // An entry's value is one word, so a float is stored as its bit pattern and not converted to an
  // integer.
  static Word bits(float f) { return std::bit_cast<Word>(f); }
  // The word holds just the address, so the text must outlive the table; string literals do.
  static Word text(const char* t) { return pointerToWord(t); }
};

TEST_F(Data, ReadsConvertEachKind) {
  DataEntry table[] = {
      {kDataInt, static_cast<Word>(-7)},
      {kDataFloat, bits(2.7f)},
      {kDataFloat, bits(-2.7f)},
      {kDataText, text("12abc")},
      {kDataInt, 5},
      {kDataFloat, bits(0.5f)},
      {kDataText, text("12abc")},
      {kDataInt, 3},
      {kDataFloat, bits(2.0f)},
      {kDataText, text("word")},
      {kDataEnd, 0},
  };
  // One pass over the table: four reads as int, three as float and three as string. The read
  // chooses the target type and the entry's kind the conversion, so text such as "12abc" gives its
  // leading number, 12.
  tvRestore(table);
  EXPECT_EQ(tvReadInt(), -7);
  EXPECT_EQ(tvReadInt(), 2); // truncated, not rounded
  EXPECT_EQ(tvReadInt(), -2);
  EXPECT_EQ(tvReadInt(), 12);
  EXPECT_EQ(tvReadFloat(), 5.0f);
  EXPECT_EQ(tvReadFloat(), 0.5f);
  EXPECT_EQ(tvReadFloat(), 12.0f);
  EXPECT_EQ(tvReadStr()->value, "3");
  EXPECT_EQ(tvReadStr()->value, "2.000000");
  EXPECT_EQ(tvReadStr()->value, "word");

  // Restore can start at any entry; index 9 is the last one before the end mark.
  tvRestore(&table[9]);
  EXPECT_EQ(tvReadStr()->value, "word");
}

TEST_F(Data, OutOfDataIsRaisedAgainAtTheEnd) {
  DataEntry table[] = {{kDataInt, 1}, {kDataEnd, 0}};
  tvRestore(table);
  EXPECT_EQ(tvReadInt(), 1);
  EXPECT_EQ(raisedMessage([] { tvReadInt(); }), "Out of data");
  // The failed read stayed on the end mark, so reads of other types fail alike until a restore
  // goes back.
  EXPECT_EQ(raisedMessage([] { tvReadStr(); }), "Out of data");
  tvRestore(table);
  EXPECT_EQ(tvReadInt(), 1);
}

TEST_F(Data, UnknownKindIsABadDataTypeAndDoesNotMove) {
  DataEntry table[] = {{3, 1}, {kDataEnd, 0}};
  tvRestore(table);
  EXPECT_EQ(raisedMessage([] { tvReadFloat(); }), "Bad data type");
  // Had the first read moved on, this one would meet the end mark and say "Out of data".
  EXPECT_EQ(raisedMessage([] { tvReadInt(); }), "Bad data type");
}

TEST_F(Data, ReadBeforeAnyRestoreFindsNoData) {
  // Holds only if no position is left over from an earlier test, whose table was a local that no
  // longer exists.
  EXPECT_EQ(raisedMessage([] { tvReadInt(); }), "Out of data");
}

} // namespace
