// User-defined types: the descriptors and object headers that compiled code
// shares with the run-time, the per-type object pools and lists, reference
// counts, handles and the text form of an object.
//
// An object is free (on its type's free list) -> live (used list, fields set)
// -> deleted (still on the used list with fields null, held only by variables)
// -> free again when its last reference goes. Searches skip deleted objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/thunk.h"
#include "runtime/lang/type_records.h"

struct RuntimeString;
struct UserType;

// Followed directly by the object's field words.
struct ObjectHeader {
  Word* fields;       // null once the object has been deleted
  ObjectHeader* next; // used list or free list of its type
  ObjectHeader* prev;
  UserType* type; // null in a list sentinel
  int32_t refCount;
};
static_assert(offsetof(ObjectHeader, fields) == 0);
static_assert(offsetof(ObjectHeader, next) == 4);
static_assert(offsetof(ObjectHeader, prev) == 8);
static_assert(offsetof(ObjectHeader, type) == 12);
static_assert(offsetof(ObjectHeader, refCount) == 16);
static_assert(sizeof(ObjectHeader) == 20);

// Emitted by the compiler; both sentinels start linked to themselves.
// Followed directly by fieldCount type-record pointers.
struct UserType {
  int32_t kind; // kUserKind
  ObjectHeader used;
  ObjectHeader free;
  int32_t fieldCount;

  TypeRecord* const* fieldTypes() const { return reinterpret_cast<TypeRecord* const*>(this + 1); }
};
static_assert(offsetof(UserType, kind) == 0);
static_assert(offsetof(UserType, used) == 4);
static_assert(offsetof(UserType, free) == 24);
static_assert(offsetof(UserType, fieldCount) == 44);
static_assert(sizeof(UserType) == 48);

constexpr int kObjectsPerBlock = 512;

// Object state for the frame of the language-support module and "RuntimeStats".
int activeObjectCount();     // created and not yet deleted
int unreleasedObjectCount(); // created and not yet back on a free list
void resetObjects();         // start of a run
void forgetHandles();        // end of a run

// Object support symbols of compiled code (_tvObjNew ... _tvNullObjEx).
ObjectHeader* tvObjNew(UserType* type);
void tvObjDelete(ObjectHeader* object);
void tvObjDeleteEach(UserType* type);
void tvObjRelease(ObjectHeader* object);
void tvObjStore(ObjectHeader** variable, ObjectHeader* object);
int tvObjCompare(ObjectHeader* a, ObjectHeader* b);
ObjectHeader* tvObjNext(ObjectHeader* object);
ObjectHeader* tvObjPrev(ObjectHeader* object);
ObjectHeader* tvObjFirst(UserType* type);
ObjectHeader* tvObjLast(UserType* type);
void tvObjInsBefore(ObjectHeader* object, ObjectHeader* target);
void tvObjInsAfter(ObjectHeader* object, ObjectHeader* target);
int tvObjEachFirst(ObjectHeader** variable, UserType* type);
int tvObjEachNext(ObjectHeader** variable);
RuntimeString* tvObjToStr(ObjectHeader* object);
int tvObjToHandle(ObjectHeader* object);
ObjectHeader* tvObjFromHandle(int handle, UserType* type);
[[noreturn]] void tvNullObjEx();

// Registers them, in that order, for the language-support module; the entries
// are made beside the handlers, so that each handler is compiled into its entry.
void registerObjectSymbols(torva::RegisterCallback reg);
