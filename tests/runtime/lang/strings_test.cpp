// The string pool, the ownership helper and the string support symbols.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lang/runtime_string.h"
#include "runtime/lang/tracked_allocator.h"
#include "tests/runtime/lang/language_fixture.h"

namespace {

using torva::test::LanguageTest;

// Adds nothing to the language fixture but a group name. The tests count live strings from zero,
// so each one depends on starting with an empty pool.
class Strings : public LanguageTest {};

// Loading always hands the caller a node of its own, which is why the variable stays null after
// the first load and differs from the copy after the second.
TEST_F(Strings, LoadOfANullVariableGivesANewEmptyString) {
  RuntimeString* variable = nullptr;
  RuntimeString* loaded = tvStrLoad(&variable);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->value, "");
  EXPECT_EQ(activeStringCount(), 1);
  EXPECT_EQ(variable, nullptr);

  tvStrStore(&variable, tvStrConst("kept"));
  RuntimeString* copy = tvStrLoad(&variable);
  EXPECT_NE(copy, variable);
  EXPECT_EQ(copy->value, "kept");
  EXPECT_EQ(variable->value, "kept");
  // Three are alive: the empty string from the first load, the variable's own string and its copy.
  EXPECT_EQ(activeStringCount(), 3);
}

// Store takes over the node it is given instead of copying it, so replacing "one" by "two" leaves
// one live string, and storing null leaves none.
TEST_F(Strings, StoreReleasesTheVariablesOldString) {
  RuntimeString* variable = nullptr;
  tvStrStore(&variable, tvStrConst("one"));
  tvStrStore(&variable, tvStrConst("two"));
  EXPECT_EQ(variable->value, "two");
  EXPECT_EQ(activeStringCount(), 1);
  tvStrStore(&variable, nullptr);
  EXPECT_EQ(activeStringCount(), 0);
}

// Bytes compare as unsigned values, so "\x80" sorts above "a"; when one text is the start of the
// other, the shorter comes first.
TEST_F(Strings, CompareOrdersBytesThenLengthAndReleasesBoth) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "abd", -1}, {"ab", "abc", -1}, {"", "", 0},  {"abd", "abc", 1},
      {"abc", "abc", 0},  {"\x80", "a", 1},  {"a", "", 1}, {"A", "a", -1},
  };
  for (const Case& c : cases) {
    int r = tvStrCompare(tvStrConst(c.a), tvStrConst(c.b));
    // Reduces the result to -1, 0 or 1, so that this table pins down the sign and not the size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(activeStringCount(), 0) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(tvStrCompare(nullptr, tvStrConst("")), 0); // null reads as empty
  EXPECT_LT(tvStrCompare(nullptr, tvStrConst("x")), 0);
}

// The second text is appended to the first node and the second node is released, so two arguments
// leave one live string. A null first argument still yields a usable string.
TEST_F(Strings, ConcatReturnsItsFirstNodeHoldingBothTexts) {
  RuntimeString* a = tvStrConst("abc");
  RuntimeString* joined = tvStrConcat(a, tvStrFromInt(-42));
  EXPECT_EQ(joined, a);
  EXPECT_EQ(joined->value, "abc-42");
  EXPECT_EQ(activeStringCount(), 1);

  RuntimeString* fromNull = tvStrConcat(nullptr, tvStrConst("x"));
  EXPECT_EQ(fromNull->value, "x");
  EXPECT_EQ(activeStringCount(), 2);
}

TEST_F(Strings, NumberConversionsReleaseTheirArgument) {
  // Leading spaces and a plus sign are accepted, and reading stops at the first character that is
  // no digit.
  EXPECT_EQ(tvStrToInt(tvStrConst("  +17xyz")), 17);
  EXPECT_FLOAT_EQ(tvStrToFloat(tvStrConst("2.5e1")), 25.0f);
  EXPECT_EQ(tvStrToInt(nullptr), 0);
  // Counted before the next conversion, whose result is itself a live string.
  EXPECT_EQ(activeStringCount(), 0);
  RuntimeString* f = tvStrFromFloat(2.0f);
  EXPECT_EQ(f->value, "2.000000");
}

// The smallest int is the edge case: its magnitude, 2147483648, does not fit in an int, so it
// cannot simply be negated and printed.
TEST_F(Strings, FromIntGivesTheDecimalTextOfEveryRange) {
  struct Case {
    int n;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-1, "-1"},
      {7, "7"},
      {1234567, "1234567"},
      {-98765432, "-98765432"},
      {std::numeric_limits<int>::max(), "2147483647"},
      {std::numeric_limits<int>::min(), "-2147483648"},
  };
  for (const Case& c : cases) {
    RuntimeString* s = tvStrFromInt(c.n);
    EXPECT_EQ(s->value, c.text) << c.n;
    // The byte after the text must be zero, because readers of c_str() find the end by it and not
    // by size().
    EXPECT_EQ(s->value.c_str()[s->value.size()], '\0') << c.n;
    tvStrRelease(s);
  }
  EXPECT_EQ(activeStringCount(), 0);
}

// s = s + "x": the loaded copy of a long text has room for a short tail, so the
// append happens in place, and the variable keeps its own text.
TEST_F(Strings, ALoadedLongCopyTakesAShortTailInPlace) {
  const std::string text(1000, 'a');
  RuntimeString* variable = nullptr;
  tvStrStore(&variable, newString(std::string_view(text)));
  RuntimeString* copy = tvStrLoad(&variable);
  // Taken before the append: an unchanged address afterwards shows that the ten new bytes went
  // into spare room and the 1000 old ones were not moved.
  const char* storage = copy->value.data();
  RuntimeString* joined = tvStrConcat(copy, tvStrConst("0123456789"));
  EXPECT_EQ(joined, copy);
  EXPECT_EQ(joined->value.data(), storage);
  EXPECT_EQ(joined->value, text + "0123456789");
  EXPECT_EQ(variable->value, text);

  // Each round copies the variable, appends one byte and stores the result, which releases the
  // previous text. After 3000 rounds just the variable and joined are alive.
  for (int i = 0; i < 3000; ++i) tvStrStore(&variable, tvStrConcat(tvStrLoad(&variable), tvStrConst("x")));
  EXPECT_EQ(variable->value, text + std::string(3000, 'x'));
  EXPECT_EQ(activeStringCount(), 2);
}

TEST_F(Strings, ValuesAreByteStrings) {
  // The explicit length of 2 keeps the zero byte; a view made from the pointer alone would end
  // before it.
  RuntimeString* s = tvStrConcat(tvStrConst("a"), newString(std::string_view("\0b", 2)));
  EXPECT_EQ(s->value, std::string("a\0b", 3));
  EXPECT_EQ(tvStrCompare(tvStrConst("a"), s), -1); // shorter first
}

TEST_F(Strings, The513thLiveStringTakesASecondBlockThatReleasingKeeps) {
  std::vector<RuntimeString*> live;
  for (int i = 0; i < kStringsPerBlock; ++i) live.push_back(tvStrFromInt(i));
  EXPECT_EQ(stringBlockCount(), 1u);
  live.push_back(tvStrFromInt(512));
  EXPECT_EQ(stringBlockCount(), 2u);
  EXPECT_EQ(activeStringCount(), 513);
  for (RuntimeString* s : live) tvStrRelease(s);
  EXPECT_EQ(activeStringCount(), 0);
  EXPECT_EQ(stringBlockCount(), 2u);
  // Two tracked allocations for 513 strings: the pool's blocks are all there is, as such short
  // texts need no storage of their own.
  EXPECT_EQ(trackedBlockCount(), 2u);
  // Freed nodes are reused before any new block.
  for (int i = 0; i < 1024; ++i) tvStrFromInt(i);
  // 1024 strings fill exactly two blocks of 512, so a single node lost on release would force a
  // third block.
  EXPECT_EQ(stringBlockCount(), 2u);
}

// Free nodes form a queue: b is released before a, so b is handed out first.
TEST_F(Strings, ReleasedNodesAreTakenAgainInTheOrderTheyWereReleased) {
  // Take every free node of the first block, so that the two released below
  // are the only free ones.
  std::vector<RuntimeString*> held;
  for (int i = 0; i < 512; ++i) held.push_back(tvStrConst("x"));
  ASSERT_EQ(stringBlockCount(), 1u);
  RuntimeString* a = held[10];
  RuntimeString* b = held[20];
  tvStrRelease(b);
  tvStrRelease(a);
  EXPECT_EQ(tvStrConst("c"), b);
  EXPECT_EQ(tvStrFromInt(4), a);
  EXPECT_EQ(stringBlockCount(), 1u);
}

TEST_F(Strings, DestroyReleasesEveryStringAndBlock) {
  // 600 strings need more than one block, and each text is long enough to own separate storage, so
  // destroying must free both kinds of memory.
  for (int i = 0; i < 600; ++i) tvStrConst("leaked, a long text beyond any small-string buffer");
  basic_destroy();
  EXPECT_EQ(trackedBlockCount(), 0u);
  EXPECT_EQ(activeStringCount(), 0);
  ASSERT_TRUE(basic_create());
  EXPECT_EQ(tvStrConst("again")->value, "again");
}

// The helper every command uses for the ownership rule.
RuntimeString* upperInPlace(RuntimeString* s) {
  // StringArg takes over s and would release it at the end of the scope; returnInPlace() passes
  // the node on to the caller instead.
  StringArg text(s);
  // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41). This is right for letters alone, which is
  // all the tests pass.
  for (char& c : text.value()) c = static_cast<char>(c & ~0x20);
  return text.returnInPlace();
}

TEST_F(Strings, StringArgReleasesUnlessReturnedInPlace) {
  RuntimeString* s = tvStrConst("abc");
  RuntimeString* r = upperInPlace(s);
  EXPECT_EQ(r, s);
  EXPECT_EQ(r->value, "ABC");
  EXPECT_EQ(activeStringCount(), 1);

  // Null has no node to give back, so the caller receives a new empty string, the second live one
  // beside r.
  RuntimeString* fromNull = upperInPlace(nullptr);
  ASSERT_NE(fromNull, nullptr);
  EXPECT_EQ(fromNull->value, "");
  EXPECT_EQ(activeStringCount(), 2);

  {
    StringArg arg(tvStrConst("gone"));
    EXPECT_STREQ(arg.c_str(), "gone");
  }
  EXPECT_EQ(activeStringCount(), 2);
  {
    StringArg none(nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_STREQ(none.c_str(), "");
  }
  EXPECT_EQ(activeStringCount(), 2);
}

// The exception leaves the lambda before any return, so the release has to come from StringArg's
// destructor during unwinding.
TEST_F(Strings, StringArgReleasesWhenTheHandlerRaises) {
  auto raising = [](RuntimeString* s) {
    StringArg text(s);
    raiseRuntimeError("failed");
  };
  EXPECT_THROW(raising(tvStrConst("x")), tvEx);
  EXPECT_EQ(activeStringCount(), 0);
}

} // namespace
