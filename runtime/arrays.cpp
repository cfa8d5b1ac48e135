// Array storage for Dim and Undim, and field-array storage for objects.
#include "runtime/arrays.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/errors.h"
#include "runtime/runtime_string.h"
#include "runtime/tracked_allocator.h"
#include "runtime/user_types.h"

// Array storage keeps its element count in a word just before the elements, so
// that Undim releases exactly the elements it frees even when the header's
// per-dimension words were rewritten for the next Dim in the meantime.
namespace {

// The size is found in 64 bits: storage larger than the address space is
// memory that cannot be had, never a size that wrapped around.
Word* allocArrayStorage(int32_t count) {
  if (count < 0) count = 0; // a negative highest index gives no elements
  const uint64_t bytes = sizeof(Word) * (uint64_t(count) + 1);
  if (bytes > SIZE_MAX) throw std::bad_alloc();
  auto* block = static_cast<Word*>(trackedAlloc(size_t(bytes)));
  block[0] = static_cast<Word>(count);
  std::memset(block + 1, 0, sizeof(Word) * count);
  return block + 1;
}

int32_t arrayStorageCount(const Word* data) { return static_cast<int32_t>(data[-1]); }

void freeArrayStorage(Word* data) { trackedFree(data - 1); }

} // namespace

void releaseElements(Word* words, int32_t count, int32_t kind) {
  if (kind == kStringKind) {
    for (int32_t i = 0; i < count; ++i) releaseString(wordToPointer<RuntimeString>(words[i]));
  } else if (kind == kUserKind) {
    for (int32_t i = 0; i < count; ++i) tvObjRelease(wordToPointer<ObjectHeader>(words[i]));
  }
}

void tvDimArray(ArrayHeader* array) {
  int32_t* dims = array->dims();
  for (int32_t k = 0; k < array->dimCount; ++k) dims[k] += 1;
  for (int32_t k = 1; k < array->dimCount; ++k) dims[k] *= dims[k - 1];
  // An existing storage is not freed here: compiled code undims first.
  array->data = allocArrayStorage(array->dimCount > 0 ? dims[array->dimCount - 1] : 0);
}

void tvUndimArray(ArrayHeader* array) {
  if (!array->data) return;
  releaseElements(array->data, arrayStorageCount(array->data), array->elementKind);
  freeArrayStorage(array->data);
  array->data = nullptr;
}

void tvArrayBoundsEx() { raiseRuntimeError("Array index out of bounds"); }

Word* tvVecAlloc(VectorType* type) {
  auto* storage = static_cast<Word*>(trackedAlloc(sizeof(Word) * type->elementCount));
  std::memset(storage, 0, sizeof(Word) * type->elementCount);
  return storage;
}

void tvVecFree(Word* storage, VectorType* type) {
  releaseElements(storage, type->elementCount, type->elementType->kind);
  trackedFree(storage);
}

void tvVecBoundsEx() { raiseRuntimeError("Torva array index out of bounds"); }
