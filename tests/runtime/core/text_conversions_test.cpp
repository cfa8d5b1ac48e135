// Number, text and path conversions.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <unistd.h>

#include "runtime/core/text_conversions.h"

TEST(TextConversions, FloatToString) {
  const std::pair<float, const char*> cases[] = {
      {2.0f, "2.000000"},
      {-2.5f, "-2.500000"},
      {0.1f, "0.100000"},
      {1e-6f, "0.000001"},
      {9999999.0f, "9999999.000000"},
      {1e7f, "1.e+007"},
      {123456789.0f, "1.234568e+008"},
      {1e-7f, "1.e-007"},
      {0.0078125f, "0.007813"},
      {NAN, "NAN"},
      {-NAN, "NAN"},
      {INFINITY, "INFINITY"},
      {-INFINITY, "-INFINITY"},
      {0.0f, "0.000000"},
      {-0.0f, "-0.000000"},
      {1.4e-45f, "1.401298e-045"},
      {0.5f, "0.500000"},
  };
  for (auto [x, text] : cases) EXPECT_EQ(floatToString(x), text) << x;
}

TEST(TextConversions, Integers) {
  EXPECT_EQ(intToString(INT_MIN), "-2147483648");
  EXPECT_EQ(intToString(0), "0");
  EXPECT_EQ(intToString(-17), "-17");
  const std::pair<const char*, int> ints[] = {
      {"  +42", 42}, {"-7abc", -7}, {"", 0}, {"abc", 0}, {"\t 12 3", 12}, {"- 5", 0}};
  for (auto [text, n] : ints) EXPECT_EQ(stringToInt(text), n) << text;
  const std::pair<const char*, float> floats[] = {
      {"  -2.5e1x", -25.0f}, {"+.5", 0.5f}, {"", 0.0f}, {"x1", 0.0f}, {" 3", 3.0f}};
  for (auto [text, f] : floats) EXPECT_EQ(stringToFloat(text), f) << text;
  EXPECT_EQ(toLower("AbC_9\xC4"), "abc_9\xC4");
}

TEST(TextConversions, StringToFloatReadsOnlyDecimalNumbersAsAtofThenAFloat) {
  const std::pair<const char*, float> cases[] = {
      // Forms of the C library that are no numbers here.
      {"0x10", 0.0f}, {"inf", 0.0f}, {"-infinity", 0.0f}, {"nan", 0.0f}, {"0x1p3", 0.0f},
      // The grammar: white space, sign, digits, point, digits, exponent.
      {"\n\t 7", 7.0f}, {"5.", 5.0f}, {".", 0.0f}, {"-.", 0.0f}, {"- 5", 0.0f},
      {"1,5", 1.0f}, {"12abc", 12.0f}, {"0.1e1", 1.0f},
      {"1E+2", 100.0f}, {"2.5e-3", 0.0025f}, {"1e", 1.0f}, {"1e+", 1.0f}, {"3e-x", 3.0f},
      {"1e5.5", 1e5f}, {"1e39", INFINITY}, {"-1e39", -INFINITY}, {"1e-50", 0.0f},
      {"1e99999999999", INFINITY},
      // The nearest double, then the nearest float, ties to even, denormals kept.
      {"0.1", 0.1f}, {"16777217", 16777216.0f}, {"16777219", 16777220.0f},
      {"3.4028235e38", FLT_MAX}, {"1.4e-45", 1.4e-45f},
      // Just above the halfway point between 1 and the next float: the double
      // atof gives lands on the halfway point, which then rounds to even (1).
      {"1.0000000596046448", 1.0f},
      // Halfway between the largest float and 2^128 rounds to infinity; below it, to the largest.
      {"3.4028235677973366e38", INFINITY}, {"3.40282356e38", FLT_MAX},
  };
  for (auto [text, f] : cases) EXPECT_EQ(stringToFloat(text), f) << text;
  EXPECT_TRUE(std::signbit(stringToFloat("-0")));
}

TEST(TextConversions, Paths) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  std::string here = std::string(cwd) + "/";
  EXPECT_EQ(fullPath("/a/b/../c\\d.txt"), "/a/c/d.txt");
  EXPECT_EQ(fullPath("x.bmp"), here + "x.bmp");
  EXPECT_EQ(directoryPart("x.bmp"), here);
  EXPECT_EQ(filePart("dir\\x.bmp"), "x.bmp");
  EXPECT_EQ(filePart("/a/dir/"), "");
  EXPECT_EQ(directoryPart("/a/dir/"), "");
  EXPECT_EQ(directoryPart("/a/dir/f"), "/a/dir/");
}
