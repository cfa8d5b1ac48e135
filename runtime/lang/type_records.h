// Type records shared with compiled code, and the 32-bit words in which
// objects, arrays and DATA tables hold their values.
//
// A type record begins with its kind. The four basic records are single words
// owned by the run-time (_tvIntType ... _tvCStrType); user types (kind 5) and
// field arrays (kind 6) are laid out by the compiler in the module.
#pragma once

#include <cstdint>

static_assert(sizeof(void*) == 4, "compiled code shares 32-bit pointers with the run-time");

enum TypeKind : int32_t {
  kIntKind = 1,
  kFloatKind = 2,
  kStringKind = 3,     // RuntimeString pointer
  kCStringKind = 4,    // pointer to NUL-terminated text
  kUserKind = 5,       // UserType
  kFieldArrayKind = 6, // VectorType
};

struct TypeRecord {
  int32_t kind;
};
static_assert(sizeof(TypeRecord) == 4);

// One value word of an object field, array element or DATA entry.
using Word = uint32_t;

template <typename T> inline T* wordToPointer(Word w) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(w));
}
inline Word pointerToWord(const void* p) {
  return static_cast<Word>(reinterpret_cast<uintptr_t>(p));
}

// The basic type records registered as data symbols.
extern TypeRecord tvIntType, tvFltType, tvStrType, tvCStrType;
