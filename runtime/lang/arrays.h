// Arrays: the headers of a program's global arrays (Dim) whose storage the
// run-time allocates, and the fixed-size field arrays inside user-type objects.
// Elements are 32-bit words; strings and objects in them are released with
// the storage. Bounds are tested by compiled code, which calls the two bounds
// errors here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/lang/type_records.h"

// One per global array, in the module (symbol "_a" + name). Followed directly
// by dimCount per-dimension words: before _tvDimArray the highest index of
// each dimension, afterwards cumulative element counts (word k = word k-1 times
// the size of dimension k), so the last word is the total element count.
// Element (i0, i1, ...) is word i0 + word0 * i1 + word1 * i2 + ... of data.
struct ArrayHeader {
  Word* data; // null while the array has no storage
  int32_t elementKind;
  int32_t dimCount;

  int32_t* dims() { return reinterpret_cast<int32_t*>(this + 1); }
};
static_assert(offsetof(ArrayHeader, data) == 0);
static_assert(offsetof(ArrayHeader, elementKind) == 4);
static_assert(offsetof(ArrayHeader, dimCount) == 8);
static_assert(sizeof(ArrayHeader) == 12);

// Type record of a field array (kind 6); its storage is elementCount words.
struct VectorType {
  int32_t kind; // kFieldArrayKind
  int32_t elementCount;
  TypeRecord* elementType;
};
static_assert(offsetof(VectorType, kind) == 0);
static_assert(offsetof(VectorType, elementCount) == 4);
static_assert(offsetof(VectorType, elementType) == 8);
static_assert(sizeof(VectorType) == 12);

// Releases the strings (kind 3) or objects (kind 5) among count words.
void releaseElements(Word* words, int32_t count, int32_t kind);

// Array support symbols of compiled code (_tvDimArray ... _tvVecBoundsEx).
void tvDimArray(ArrayHeader* array);
void tvUndimArray(ArrayHeader* array);
[[noreturn]] void tvArrayBoundsEx();
Word* tvVecAlloc(VectorType* type);
void tvVecFree(Word* storage, VectorType* type);
[[noreturn]] void tvVecBoundsEx();
