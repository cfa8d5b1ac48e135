// Near-equality checks for the engine's vectors and matrices.
#pragma once

#include <gtest/gtest.h>

#include "engine3d/geom/geometry.h"

// Has the signature EXPECT_PRED_FORMAT3 calls: three expression texts, then the three values. Each
// component is compared on its own, and a NaN fails because its comparison is false.
inline ::testing::AssertionResult vecNear(const char* ea, const char* eb, const char*, const Vector& a,
                                          const Vector& b, float tol) {
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ea << " = (" << a.x << ", " << a.y << ", " << a.z << "), " << eb
                                       << " = (" << b.x << ", " << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult matNear(const char* ea, const char* eb, const char* et, const Matrix& a,
                                          const Matrix& b, float tol) {
  // Stops at the first axis that differs, so the message shows that axis's vectors under the
  // matrices' expression texts.
  for (auto [u, v] : {std::pair{a.i, b.i}, {a.j, b.j}, {a.k, b.k}}) {
    auto r = vecNear(ea, eb, et, u, v, tol);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

// A failure does not end the test, and callers can stream a case name after the macro.
#define EXPECT_VEC_NEAR(a, b, tol) EXPECT_PRED_FORMAT3(vecNear, a, b, tol)
#define EXPECT_MAT_NEAR(a, b, tol) EXPECT_PRED_FORMAT3(matNear, a, b, tol)
