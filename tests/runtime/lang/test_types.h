// User types and field arrays laid out as the compiler emits them, for tests.
#pragma once

#include <array>
#include <cstddef>

#include "runtime/lang/arrays.h"
#include "runtime/lang/user_types.h"

namespace torva::test {

template <int N> struct TestType {
  UserType type;
  std::array<TypeRecord*, N> fields;

  explicit TestType(std::array<TypeRecord*, N> fieldTypes) : fields(fieldTypes) {
    type.kind = kUserKind;
    type.used = {nullptr, &type.used, &type.used, nullptr, 0};
    type.free = {nullptr, &type.free, &type.free, nullptr, 0};
    type.fieldCount = N;
    static_assert(offsetof(TestType, fields) == sizeof(UserType));
  }
  TestType(const TestType&) = delete;

  TypeRecord* record() { return reinterpret_cast<TypeRecord*>(&type); }
};

inline TypeRecord* record(VectorType& v) { return reinterpret_cast<TypeRecord*>(&v); }

} // namespace torva::test
