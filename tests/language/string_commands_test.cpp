// String commands through their registrations, with the ownership rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/registry.h"
#include "runtime/runtime_string.h"
#include "tests/language/command_table.h"

namespace {

using torva::test::CommandTable;
using torva::test::LanguageTest;

using S = RuntimeString*;

class StringCommands : public LanguageTest {
protected:
  // Built with the fixture object, so string_link runs before SetUp calls basic_create, and every
  // test gets its own table.
  CommandTable strings{string_link};

  // Result text, checking that only the result is left alive.
  std::string text(S result) {
    // Holds only when no other string is alive: an argument the command neither released nor
    // turned into its result would raise the count. The text is copied out before the node is
    // released.
    EXPECT_EQ(activeStringCount(), 1);
    std::string v = result->value;
    releaseString(result);
    return v;
  }
  S str(const char* t) { return tvStrConst(t); }
};

// Positions start at 1, so $Mid of abcdef from 2 for 3 is bcd, and a count of -1 runs to the end.
// $Chr keeps the low eight bits (0x141 gives 0x41, A), and $Replace does not search what it
// inserted, so aaa with a to aa stops at six letters.
TEST_F(StringCommands, TableOfCases) {
  auto& t = strings;
  // Array elements are initialised in order, so each text() has released its result before the
  // next case creates its arguments; its count of 1 depends on that.
  struct Case {
    std::string got, expected;
  } cases[] = {
      {text(t.call<S(S, int)>("$Left$string%count", str("abc"), 5)), "abc"},
      {text(t.call<S(S, int)>("$Left$string%count", str("abc"), 2)), "ab"},
      {text(t.call<S(S, int)>("$Left$string%count", str("abc"), 0)), ""},
      {text(t.call<S(S, int)>("$Right$string%count", str("abc"), 2)), "bc"},
      {text(t.call<S(S, int)>("$Right$string%count", str("abc"), 9)), "abc"},
      {text(t.call<S(S, int, int)>("$Mid$string%start%count=-1", str("abcdef"), 2, 3)), "bcd"},
      {text(t.call<S(S, int, int)>("$Mid$string%start%count=-1", str("abcdef"), 10, -1)), ""},
      {text(t.call<S(S, int, int)>("$Mid$string%start%count=-1", str("abcdef"), 3, -1)), "cdef"},
      {text(t.call<S(S, int, int)>("$Mid$string%start%count=-1", str("abcdef"), 5, 9)), "ef"},
      {text(t.call<S(S, S, S)>("$Replace$string$from$to", str("aaa"), str("a"), str("aa"))),
       "aaaaaa"},
      {text(t.call<S(S, S, S)>("$Replace$string$from$to", str("a.b.c"), str("."), str(""))), "abc"},
      {text(t.call<S(S, S, S)>("$Replace$string$from$to", str("abc"), str(""), str("x"))), "abc"},
      {text(t.call<S(S, S, S)>("$Replace$string$from$to", str(""), str("a"), str("b"))), ""},
      {text(t.call<S(S, int)>("$String$string%repeat", str("ab"), 3)), "ababab"},
      {text(t.call<S(S, int)>("$String$string%repeat", str("ab"), -1)), ""},
      {text(t.call<S(S)>("$Upper$string", str("aBz\xe9!"))), "ABZ\xe9!"},
      {text(t.call<S(S)>("$Lower$string", str("AbZ\xc9!"))), "abz\xc9!"},
      {text(t.call<S(S)>("$Trim$string", str(" \t\x01 a b\x80\r\n"))), "a b"},
      {text(t.call<S(S)>("$Trim$string", str("   "))), ""},
      {text(t.call<S(S, int)>("$LSet$string%size", str("ab"), 4)), "ab  "},
      {text(t.call<S(S, int)>("$LSet$string%size", str("abcdef"), 3)), "abc"},
      {text(t.call<S(S, int)>("$RSet$string%size", str("abcdef"), 3)), "def"},
      {text(t.call<S(S, int)>("$RSet$string%size", str("ab"), 4)), "  ab"},
      {text(t.call<S(int)>("$Chr%ascii", 0x141)), "A"},
      {text(t.call<S(int)>("$Chr%ascii", 0)), std::string(1, '\0')},
      {text(t.call<S(int)>("$Hex%value", -1)), "FFFFFFFF"},
      {text(t.call<S(int)>("$Hex%value", 0x2AF)), "000002AF"},
      {text(t.call<S(int)>("$Bin%value", 5)), std::string(29, '0') + "101"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(StringCommands, InPlaceResultsAreTheArgumentNode) {
  S s = str("abcdef");
  // A command takes over its argument, so s may be used again only because the same node comes
  // back. $Mid leaves bc in it, which $Upper then changes to BC.
  EXPECT_EQ(strings.call<S(S, int, int)>("$Mid$string%start%count=-1", s, 2, 2), s);
  EXPECT_EQ(strings.call<S(S)>("$Upper$string", s), s);
  EXPECT_EQ(s->value, "BC");
  // A null argument counts as the empty string and still yields a node, here padded to two spaces.
  S fromNull = strings.call<S(S, int)>("$LSet$string%size", nullptr, 2);
  EXPECT_EQ(fromNull->value, "  ");
}

TEST_F(StringCommands, IntegerResultsReleaseEveryArgument) {
  // The command releases both strings, so every call has to build new ones.
  auto instr = [&](const char* s, const char* find, int from) {
    return strings.call<int(S, S, int)>("%Instr$string$find%from=1", str(s), str(find), from);
  };
  // The search starts at from, but the result counts from the start of the string: from 4 skips
  // the c at 3 and gives 6.
  EXPECT_EQ(instr("abcabc", "c", 4), 6);
  EXPECT_EQ(instr("abcabc", "c", 1), 3);
  EXPECT_EQ(instr("abcabc", "x", 1), 0);
  // An empty find matches at from itself, up to one past the end: in abc, from 4 gives 4 and from
  // 5 gives 0.
  EXPECT_EQ(instr("abc", "", 1), 1);
  EXPECT_EQ(instr("", "", 1), 1);
  EXPECT_EQ(instr("abc", "", 4), 4);
  EXPECT_EQ(instr("abc", "", 5), 0);
  EXPECT_EQ(instr("abc", "c", 9), 0);
  EXPECT_EQ(strings.call<int(S)>("%Asc$string", str("")), -1);
  // Bytes are read unsigned: 0xC8 is 200, not -56, so -1 stays free to mean an empty string.
  EXPECT_EQ(strings.call<int(S)>("%Asc$string", str("\xc8z")), 200);
  EXPECT_EQ(strings.call<int(S)>("%Asc$string", nullptr), -1);
  EXPECT_EQ(strings.call<int(S)>("%Len$string", str("abcd")), 4);
  EXPECT_EQ(strings.call<int(S)>("%Len$string", nullptr), 0);
  EXPECT_EQ(activeStringCount(), 0);
}

// Results no string can hold raise the memory error at once, with every
// argument released; an empty result costs nothing, however long it is asked to be.
TEST_F(StringCommands, ResultsNoMemoryCanHoldRaiseTheMemoryError) {
  auto& t = strings;
  struct Case {
    const char* name;
    // Kept as functions so that the arguments are created only when the case runs, inside the try
    // block; otherwise an error would escape while the table is being built.
    std::function<void()> call;
  } cases[] = {
      {"String of ab", [&] { releaseString(t.call<S(S, int)>("$String$string%repeat", str("ab"), 0x7fffffff)); }},
      {"String of x", [&] { releaseString(t.call<S(S, int)>("$String$string%repeat", str("x"), 0x7fffffff)); }},
      {"LSet", [&] { releaseString(t.call<S(S, int)>("$LSet$string%size", str("ab"), 0x7fffffff)); }},
      {"RSet", [&] { releaseString(t.call<S(S, int)>("$RSet$string%size", str("ab"), 0x7fffffff)); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const tvEx& e) {
      EXPECT_STREQ(e.message, "Not enough memory") << c.name;
    }
    EXPECT_EQ(activeStringCount(), 0) << c.name;
  }
  EXPECT_EQ(text(t.call<S(S, int)>("$String$string%repeat", str(""), 0x7fffffff)), "");
  EXPECT_EQ(text(t.call<S(S, int)>("$String$string%repeat", nullptr, 0x7fffffff)), "");
}

TEST_F(StringCommands, ParameterErrorsInEveryDebugMode) {
  auto raised = [&](auto call) -> std::string {
    try {
      call();
    } catch (const tvEx& e) {
      return e.message;
    }
    return "(nothing raised)";
  };
  // Zero passes the first check, as $Left with 0 gives an empty string in TableOfCases; the second
  // guards positions, which start at 1.
  const std::string positive = "parameter must be positive",
                    aboveZero = "parameter must be greater than 0";
  for (uint8_t mode : {0, 1}) {
    debugMode = mode;
    auto& t = strings;
    EXPECT_EQ(raised([&] { t.call<S(S, int)>("$Left$string%count", str("a"), -1); }), positive);
    EXPECT_EQ(raised([&] { t.call<S(S, int)>("$Right$string%count", str("a"), -1); }), positive);
    EXPECT_EQ(raised([&] { t.call<S(S, int)>("$LSet$string%size", str("a"), -1); }), positive);
    EXPECT_EQ(raised([&] { t.call<S(S, int)>("$RSet$string%size", str("a"), -1); }), positive);
    EXPECT_EQ(
        raised([&] { t.call<int(S, S, int)>("%Instr$string$find%from=1", str("a"), str("a"), 0); }),
        aboveZero);
    EXPECT_EQ(raised([&] { t.call<S(S, int, int)>("$Mid$string%start%count=-1", str("a"), 0, 1); }),
              aboveZero);
  }
  // debugMode outlives the test, so later tests would inherit the last mode. A failed EXPECT does
  // not return, so it cannot skip this reset.
  debugMode = 0;
}

// Matches a text against a pattern in which 9 stands for any digit.
bool matchesDigits(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

TEST_F(StringCommands, DateAndTimeFormats) {
  std::string date = text(strings.call<S()>("$CurrentDate"));
  // The cuts below need all 11 characters, since substr throws when its start is past the end. For
  // 05 Mar 2024 they leave the day with its space and the year with its space, hence the two
  // spaces in the pattern.
  ASSERT_EQ(date.size(), 11u) << date;
  EXPECT_TRUE(matchesDigits(date.substr(0, 3) + date.substr(6), "99  9999")) << date;
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(3, 3)),
            std::string::npos)
      << date;
  std::string time = text(strings.call<S()>("$CurrentTime"));
  EXPECT_TRUE(matchesDigits(time, "99:99:99")) << time;
}

} // namespace
