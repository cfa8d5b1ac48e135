// Math commands, the random-number generator and the arithmetic support symbols.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <set>

#include "runtime/lang/math_module.h"
#include "tests/runtime/lang/language_fixture.h"

namespace {

using torva::test::CommandTable;

// math_create resets the generator, so each test starts at the same point of the sequence. The
// helpers call the commands by signature, as registered by math_link.
class Math : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(math_create()); }
  CommandTable math{math_link};

  float rnd(float from, float to) {
    return math.call<float(float, float)>("#Rnd#from#to=0", from, to);
  }
  int rand(int from, int to) { return math.call<int(int, int)>("%Rand%from%to=1", from, to); }
  void seed(int s) { math.call<void(int)>("SeedRnd%seed", s); }
  float f(const char* signature, float x) { return math.call<float(float)>(signature, x); }
};

// The minimal-standard generator computed directly, in 64-bit arithmetic.
struct ReferenceGenerator {
  int64_t state;
  // The state stays below 2^31 and the factor below 2^16, so the product fits in 64 bits. The
  // added half step keeps the fraction strictly between 0 and 1: from 1/131072 to 131071/131072.
  float next() {
    state = state * 48271 % 2147483647;
    return static_cast<float>(state & 0xFFFF) / 65536.0f + 1.0f / 131072.0f;
  }
};

TEST_F(Math, RandomSequenceAfterStartUpIsFixed) {
  ReferenceGenerator reference{0x1234};
  // Compared exactly: the fraction needs at most 17 bits, so a float holds it without rounding.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(rnd(0, 1), reference.next()) << "draw " << i;
  // Every run starts from the same state.
  ASSERT_TRUE(math_create());
  ReferenceGenerator again{0x1234};
  EXPECT_EQ(rnd(0, 1), again.next());
}

TEST_F(Math, RndScalesTheFractionAndNeverReachesTheBounds) {
  ReferenceGenerator reference{0x1234};
  for (int i = 0; i < 1000; ++i) {
    // One reference draw for each rnd call, or the two sequences fall out of step.
    float r = reference.next();
    float x = rnd(10, 20);
    ASSERT_EQ(x, 10 + r * (20 - 10));
    ASSERT_GT(x, 10);
    ASSERT_LT(x, 20);
  }
  float below = rnd(-3, 0); // the default upper bound
  EXPECT_LT(below, 0);
  EXPECT_GT(below, -3);
}

TEST_F(Math, SeedUsesTheLow16BitsAndZeroGivesOne) {
  // All four seeds act as 1: the low 16 bits of 0, 65536 and -65536 are zero, which is replaced by
  // 1.
  for (int s : {0, 65536, 1, -65535 - 1}) {
    seed(s);
    ReferenceGenerator reference{1};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(rnd(0, 1), reference.next()) << "seed " << s;
  }
  // 0x12345 loses its top digit and seeds as 0x2345.
  seed(0x12345);
  ReferenceGenerator low{0x2345};
  EXPECT_EQ(rnd(0, 1), low.next());
}

TEST_F(Math, RandCoversTheRangeWhicheverWayItIsGiven) {
  for (auto [from, to] : {std::pair{5, 1}, std::pair{1, 5}}) {
    std::set<int> seen;
    // Enough draws for each of the five values to turn up.
    for (int i = 0; i < 2000; ++i) {
      int v = rand(from, to);
      ASSERT_GE(v, 1);
      ASSERT_LE(v, 5);
      seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u) << from << "," << to;
  }
  EXPECT_EQ(rand(7, 7), 7);
  ReferenceGenerator reference{1};
  seed(1);
  // The range holds 21 values. Seed 1 gives state 48271 and a fraction of about 0.7366; times 21
  // is 15.47, cut to 15, so the result is 5.
  EXPECT_EQ(rand(-10, 10), -10 + static_cast<int>(reference.next() * 21));
}

TEST_F(Math, Trigonometry) {
  struct Case {
    const char* signature;
    float x;
    float expected;
  } cases[] = {
      {"#Sin#degrees", 90, 1},    {"#Cos#degrees", 180, -1}, {"#Tan#degrees", 45, 1},
      {"#ASin#float", 1, 90},     {"#ACos#float", 0, 90},    {"#ATan#float", 1, 45},
      {"#ATan#float", -1, -45},   {"#Sqr#float", 9, 3},      {"#Floor#float", -1.5f, -2},
      {"#Ceil#float", -1.5f, -1}, {"#Exp#float", 0, 1},      {"#Log#float", 1, 0},
      {"#Log10#float", 1000, 3},
  };
  for (const Case& c : cases) EXPECT_NEAR(f(c.signature, c.x), c.expected, 1e-5) << c.signature;
  auto atan2 = [&](float y, float x) {
    return math.call<float(float, float)>("#ATan2#floata#floatb", y, x);
  };
  // y comes first, and on the axes the result in degrees must be exact, with no tolerance.
  EXPECT_EQ(atan2(1, 0), 90.0f);
  EXPECT_EQ(atan2(0, -1), 180.0f);
  EXPECT_EQ(atan2(-1, 0), -90.0f);
  EXPECT_EQ(atan2(0, 1), 0.0f);
  EXPECT_EQ(f("#ATan#float", 1), 45.0f);
  // A negative argument gives a NaN and raises no error.
  EXPECT_TRUE(std::isnan(f("#Sqr#float", -1)));
  EXPECT_NEAR(f("#Log#float", std::exp(2.0f)), 2.0f, 1e-6);
}

TEST_F(Math, ArithmeticSupportSymbols) {
  EXPECT_EQ(tvAbs(-5), 5);
  // The positive counterpart does not fit in an int, so the value comes back unchanged.
  EXPECT_EQ(tvAbs(INT_MIN), INT_MIN);
  EXPECT_EQ(tvSgn(-9), -1);
  EXPECT_EQ(tvSgn(0), 0);
  EXPECT_EQ(tvSgn(3), 1);
  // The remainder takes the sign of the dividend: -7 = -3 * 2 - 1, while 7 = -3 * -2 + 1.
  EXPECT_EQ(tvMod(-7, 2), -1);
  EXPECT_EQ(tvMod(7, -2), 1);
  // The quotient 2147483648 overflows an int, which C++ leaves undefined even for %, so this pair
  // needs a defined answer of its own.
  EXPECT_EQ(tvMod(INT_MIN, -1), 0);
  EXPECT_EQ(tvFMod(-7.5f, 2), -1.5f);
  EXPECT_EQ(tvFMod(7.5f, -2), 1.5f);
  EXPECT_EQ(tvFAbs(-0.25f), 0.25f);
  // A NaN is neither equal to nor above zero and counts as negative; -0.0 compares equal to zero.
  EXPECT_EQ(tvFSgn(NAN), -1.0f);
  EXPECT_EQ(tvFSgn(-0.0f), 0.0f);
  EXPECT_EQ(tvFSgn(2.5f), 1.0f);
  EXPECT_EQ(tvFSgn(-2.5f), -1.0f);
  EXPECT_EQ(tvFPow(2, 10), 1024.0f);
  try {
    // Zero is reported as a tvEx with the text a processor fault would give; FAIL is reached if
    // nothing is thrown.
    tvMod(1, 0);
    FAIL();
  } catch (const tvEx& e) {
    EXPECT_STREQ(e.message, "Integer divide by zero");
  }
}

} // namespace
