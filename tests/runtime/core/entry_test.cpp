// Command-line splitting of the entry point.
#include <gtest/gtest.h>

#include "runtime/core/entry.h"

// A quoted program name ends at its closing quote and the blanks after it stay. An unquoted one
// also swallows one blank, so "game.exe  two" leaves " two". An unclosed quote takes the whole
// line as the name.
TEST(Entry, CommandLineParameters) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:\\My Games\\game.exe\"  -a b ", "  -a b "}, // trimmed later by execute
      {"game.exe", ""},
      {"\"unclosed path -a", ""},
      {"   game.exe x", "x"},
      {"game.exe  two", " two"},
      {"", ""},
  };
  for (auto [line, params] : cases)
    EXPECT_EQ(torva::commandLineParameters(line), params) << line;
}

// The joined line must split again, which is why a0, with its blank, needs quotes.
TEST(Entry, ProcessCommandLineQuotesArgumentsWithBlanks) {
  char a0[] = "/opt/my games/quenfel", a1[] = "-a", a2[] = "b c";
  char* argv[] = {a0, a1, a2};
  torva::setProcessCommandLine(3, argv);
  EXPECT_EQ(torva::processCommandLine(), "\"/opt/my games/quenfel\" -a \"b c\"");
  EXPECT_EQ(torva::commandLineParameters(torva::processCommandLine()), " -a \"b c\"");
}
