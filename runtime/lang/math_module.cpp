// Math commands (angles in degrees) and the random-number generator, plus the
// arithmetic support symbols that the language-support module registers.
//
// Results follow the run's single precision: products and sums are rounded to
// float as the processor does under 24-bit precision, transcendental functions
// are computed in double and rounded once.
#include "runtime/lang/math_module.h"

#include <cmath>
#include <cstdint>

#include "runtime/core/errors.h"
#include "runtime/lang/float_truncation.h"
#include "runtime/core/registry.h"

namespace {

constexpr float kDegToRad = 0.017453292f; // bits 0x3C8EFA35
constexpr float kRadToDeg = 57.29578f;    // bits 0x42652EE1
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLog10Of2 = 0.30102999566398119521;

// The product is rounded to float before the function sees it.
double radians(float degrees) { return degrees * kDegToRad; }
float toDegrees(double radians) { return static_cast<float>(radians * kRadToDeg); }

// ---- Random numbers ----------------------------------------------------------
// The minimal-standard generator (multiplier 48271, modulus 2^31 - 1) by
// Schrage's decomposition; only the low 16 bits of the state make a fraction.

constexpr int32_t kInitialSeed = 0x1234;
int32_t randomState = kInitialSeed;

float nextFraction() {
  randomState = (randomState % 44488) * 48271 - (randomState / 44488) * 3399;
  if (randomState < 0) randomState += 0x7FFFFFFF;
  return static_cast<float>(randomState & 0xFFFF) * (1.0f / 65536.0f) + (1.0f / 131072.0f);
}

// ---- Commands ----------------------------------------------------------------

float Sin(float degrees) { return static_cast<float>(std::sin(radians(degrees))); }
float Cos(float degrees) { return static_cast<float>(std::cos(radians(degrees))); }
float Tan(float degrees) { return static_cast<float>(std::tan(radians(degrees))); }
float ASin(float x) { return toDegrees(std::asin(static_cast<double>(x))); }
float ACos(float x) { return toDegrees(std::acos(static_cast<double>(x))); }
float ATan(float x) { return toDegrees(std::atan2(static_cast<double>(x), 1.0)); }
float ATan2(float y, float x) {
  return toDegrees(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
float Sqr(float x) { return std::sqrt(x); }
float Floor(float x) { return std::floor(x); }
float Ceil(float x) { return std::ceil(x); }
float Exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float Log(float x) { return static_cast<float>(kLn2 * std::log2(static_cast<double>(x))); }
float Log10(float x) { return static_cast<float>(kLog10Of2 * std::log2(static_cast<double>(x))); }

float Rnd(float from, float to) {
  float r = nextFraction();
  return from + r * (to - from);
}

int Rand(int from, int to) {
  int lo = from < to ? from : to, hi = from < to ? to : from;
  float r = nextFraction();
  // The span is exact and the product rounds once to float, as under the run's
  // precision; it is truncated toward zero.
  int span = hi - lo + 1;
  return lo + truncateToInt(static_cast<float>(static_cast<double>(r) * span));
}

void SeedRnd(int seed) {
  randomState = seed & 0xFFFF;
  if (randomState == 0) randomState = 1;
}

} // namespace

// ---- Arithmetic support symbols ------------------------------------------------

int tvAbs(int a) { return a >= 0 ? a : -a; } // the smallest integer stays as it is
int tvSgn(int a) { return a > 0 ? 1 : a < 0 ? -1 : 0; }

int tvMod(int a, int b) {
  if (b == 0) raiseRuntimeError("Integer divide by zero");
  if (b == -1) return 0; // also for the smallest integer, whose quotient overflows
  return a % b;
}

float tvFAbs(float x) { return std::fabs(x); }
float tvFSgn(float x) { return x > 0 ? 1.0f : x == 0 ? 0.0f : -1.0f; }
float tvFMod(float a, float b) { return std::fmod(a, b); }
float tvFPow(float a, float b) {
  return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
}

// ---- Module frame ----------------------------------------------------------------

bool math_create() {
  randomState = kInitialSeed;
  return true;
}

bool math_destroy() { return true; }

void math_link(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "#Sin#degrees", Sin);
  TV_REGISTER(reg, "#Cos#degrees", Cos);
  TV_REGISTER(reg, "#Tan#degrees", Tan);
  TV_REGISTER(reg, "#ASin#float", ASin);
  TV_REGISTER(reg, "#ACos#float", ACos);
  TV_REGISTER(reg, "#ATan#float", ATan);
  TV_REGISTER(reg, "#ATan2#floata#floatb", ATan2);
  TV_REGISTER(reg, "#Sqr#float", Sqr);
  TV_REGISTER(reg, "#Floor#float", Floor);
  TV_REGISTER(reg, "#Ceil#float", Ceil);
  TV_REGISTER(reg, "#Exp#float", Exp);
  TV_REGISTER(reg, "#Log#float", Log);
  TV_REGISTER(reg, "#Log10#float", Log10);
  TV_REGISTER(reg, "#Rnd#from#to=0", Rnd);
  TV_REGISTER(reg, "%Rand%from%to=1", Rand);
  TV_REGISTER(reg, "SeedRnd%seed", SeedRnd);
}
