// User-type objects: pools, lists, reference counts, handles and text form.
#include "runtime/lang/user_types.h"

#include <bit>
#include <map>
#include <string>

#include "runtime/lang/arrays.h"
#include "runtime/core/errors.h"
#include "runtime/lang/runtime_string.h"
#include "runtime/core/text_conversions.h"
#include "runtime/lang/tracked_allocator.h"

namespace {

int activeObjects = 0;
int unreleasedObjects = 0;

// Handles are made on demand, start at 1 in each run and are never reused.
int handleCounter = 0;
std::map<ObjectHeader*, int> objectHandles;
std::map<int, ObjectHeader*> handleObjects;

void unlink(ObjectHeader* o) {
  o->prev->next = o->next;
  o->next->prev = o->prev;
}

void linkBetween(ObjectHeader* o, ObjectHeader* prev, ObjectHeader* next) {
  o->prev = prev;
  o->next = next;
  prev->next = o;
  next->prev = o;
}

void linkAtTail(ObjectHeader& list, ObjectHeader* o) { linkBetween(o, list.prev, &list); }

void addObjectBlock(UserType* type) {
  size_t stride = sizeof(ObjectHeader) + sizeof(Word) * type->fieldCount;
  auto* block = static_cast<unsigned char*>(trackedAlloc(stride * kObjectsPerBlock));
  for (int i = 0; i < kObjectsPerBlock; ++i)
    linkAtTail(type->free, reinterpret_cast<ObjectHeader*>(block + stride * i));
}

// The first live object from a link on, or null at a sentinel (null type).
ObjectHeader* liveForward(ObjectHeader* o) {
  for (; o->type; o = o->next)
    if (o->fields) return o;
  return nullptr;
}

ObjectHeader* liveBackward(ObjectHeader* o) {
  for (; o->type; o = o->prev)
    if (o->fields) return o;
  return nullptr;
}

ObjectHeader* liveOrNull(ObjectHeader* o) { return o && o->fields ? o : nullptr; }

// The loop variable holds a reference to its object, so the object it is on
// stays in the list (dead, if the loop body deleted it) until the loop moves on.
int stepEach(ObjectHeader** variable, ObjectHeader* found) {
  if (found) ++found->refCount;
  tvObjRelease(*variable);
  *variable = found;
  return found ? 1 : 0;
}

constexpr int kMaxTextDepth = 8;

void appendObjectText(std::string& out, ObjectHeader* o, ObjectHeader* root, int depth) {
  if (!liveOrNull(o)) {
    out += "[NULL]";
    return;
  }
  if (o == root) {
    out += "[ROOT]";
    return;
  }
  if (depth == kMaxTextDepth) {
    out += "....";
    return;
  }
  if (!root) root = o;
  TypeRecord* const* types = o->type->fieldTypes();
  out += '[';
  for (int i = 0; i < o->type->fieldCount; ++i) {
    if (i) out += ',';
    Word w = o->fields[i];
    switch (types[i]->kind) {
    case kIntKind: out += intToString(static_cast<int32_t>(w)); break;
    case kFloatKind: out += floatToString(std::bit_cast<float>(w)); break;
    case kStringKind: {
      auto* s = wordToPointer<RuntimeString>(w);
      out += '"';
      if (s) out += s->value;
      out += '"';
      break;
    }
    case kUserKind: appendObjectText(out, wordToPointer<ObjectHeader>(w), root, depth + 1); break;
    default: out += "???"; break;
    }
  }
  out += ']';
}

} // namespace

int activeObjectCount() { return activeObjects; }
int unreleasedObjectCount() { return unreleasedObjects; }

void resetObjects() {
  activeObjects = unreleasedObjects = 0;
  handleCounter = 0;
  forgetHandles();
}

void forgetHandles() {
  objectHandles.clear();
  handleObjects.clear();
}

namespace {

// New and Delete, which compiled code calls for every object, are always
// inlined: their registered entries then have the whole handler compiled in.
[[gnu::always_inline]] inline ObjectHeader* newObject(UserType* type) {
  if (type->free.next == &type->free) addObjectBlock(type);
  ObjectHeader* o = type->free.next;
  unlink(o);
  o->type = type;
  o->refCount = 1; // the reference the used list holds
  Word* fields = reinterpret_cast<Word*>(o + 1);
  o->fields = fields;
  TypeRecord* const* types = type->fieldTypes();
  for (int i = 0, n = type->fieldCount; i < n; ++i) {
    fields[i] = types[i]->kind == kFieldArrayKind
                    ? pointerToWord(tvVecAlloc(reinterpret_cast<VectorType*>(types[i])))
                    : 0;
  }
  ++unreleasedObjects;
  ++activeObjects;
  linkAtTail(type->used, o);
  return o;
}

[[gnu::always_inline]] inline void deleteObject(ObjectHeader* o) {
  if (!liveOrNull(o)) return;
  // Copies, since the releases below may write through any pointer.
  const Word* const fields = o->fields;
  TypeRecord* const* const types = o->type->fieldTypes();
  for (int i = 0, n = o->type->fieldCount; i < n; ++i) {
    Word w = fields[i];
    if (!w) continue; // nothing held: no string, object or field array
    switch (types[i]->kind) {
    case kStringKind: releaseString(wordToPointer<RuntimeString>(w)); break;
    case kUserKind: tvObjRelease(wordToPointer<ObjectHeader>(w)); break;
    case kFieldArrayKind:
      tvVecFree(wordToPointer<Word>(w), reinterpret_cast<VectorType*>(types[i]));
      break;
    default: break;
    }
  }
  if (!objectHandles.empty()) { // most programs never ask for a handle
    if (auto it = objectHandles.find(o); it != objectHandles.end()) {
      handleObjects.erase(it->second);
      objectHandles.erase(it);
    }
  }
  o->fields = nullptr;
  tvObjRelease(o);
  --activeObjects;
}

} // namespace

ObjectHeader* tvObjNew(UserType* type) { return newObject(type); }
void tvObjDelete(ObjectHeader* o) { deleteObject(o); }

void tvObjDeleteEach(UserType* type) {
  // The next object is taken among the live ones before deleting: deleting an
  // object may send dead objects it referenced back to the free list, but a
  // live object keeps its place.
  for (ObjectHeader* o = liveForward(type->used.next); o;) {
    ObjectHeader* next = liveForward(o->next);
    tvObjDelete(o);
    o = next;
  }
}

void tvObjRelease(ObjectHeader* o) {
  if (!o || --o->refCount != 0) return;
  unlink(o);
  --unreleasedObjects;
  linkAtTail(o->type->free, o);
}

void tvObjStore(ObjectHeader** variable, ObjectHeader* o) {
  if (o) ++o->refCount;
  tvObjRelease(*variable);
  *variable = o;
}

int tvObjCompare(ObjectHeader* a, ObjectHeader* b) {
  return liveOrNull(a) != liveOrNull(b) ? 1 : 0;
}

ObjectHeader* tvObjNext(ObjectHeader* o) { return liveForward(o->next); }
ObjectHeader* tvObjPrev(ObjectHeader* o) { return liveBackward(o->prev); }
ObjectHeader* tvObjFirst(UserType* type) { return liveForward(type->used.next); }
ObjectHeader* tvObjLast(UserType* type) { return liveBackward(type->used.prev); }

void tvObjInsBefore(ObjectHeader* o, ObjectHeader* target) {
  if (o == target) return;
  unlink(o);
  linkBetween(o, target->prev, target);
}

void tvObjInsAfter(ObjectHeader* o, ObjectHeader* target) {
  if (o == target) return;
  unlink(o);
  linkBetween(o, target, target->next);
}

int tvObjEachFirst(ObjectHeader** variable, UserType* type) {
  return stepEach(variable, liveForward(type->used.next));
}

int tvObjEachNext(ObjectHeader** variable) {
  return stepEach(variable, liveForward((*variable)->next));
}

RuntimeString* tvObjToStr(ObjectHeader* o) {
  std::string text;
  appendObjectText(text, o, nullptr, 0);
  return newString(std::move(text));
}

int tvObjToHandle(ObjectHeader* o) {
  if (!liveOrNull(o)) return 0;
  if (auto it = objectHandles.find(o); it != objectHandles.end()) return it->second;
  int handle = ++handleCounter;
  objectHandles.emplace(o, handle);
  handleObjects.emplace(handle, o);
  return handle;
}

ObjectHeader* tvObjFromHandle(int handle, UserType* type) {
  auto it = handleObjects.find(handle);
  if (it == handleObjects.end() || it->second->type != type) return nullptr;
  return it->second;
}

void tvNullObjEx() { raiseRuntimeError("Object does not exist"); }

void registerObjectSymbols(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "_tvObjNew", newObject);
  TV_REGISTER(reg, "_tvObjDelete", deleteObject);
  TV_REGISTER(reg, "_tvObjDeleteEach", tvObjDeleteEach);
  TV_REGISTER(reg, "_tvObjRelease", tvObjRelease);
  TV_REGISTER(reg, "_tvObjStore", tvObjStore);
  TV_REGISTER(reg, "_tvObjCompare", tvObjCompare);
  TV_REGISTER(reg, "_tvObjNext", tvObjNext);
  TV_REGISTER(reg, "_tvObjPrev", tvObjPrev);
  TV_REGISTER(reg, "_tvObjFirst", tvObjFirst);
  TV_REGISTER(reg, "_tvObjLast", tvObjLast);
  TV_REGISTER(reg, "_tvObjInsBefore", tvObjInsBefore);
  TV_REGISTER(reg, "_tvObjInsAfter", tvObjInsAfter);
  TV_REGISTER(reg, "_tvObjEachFirst", tvObjEachFirst);
  TV_REGISTER(reg, "_tvObjEachNext", tvObjEachNext);
  TV_REGISTER(reg, "_tvObjToStr", tvObjToStr);
  TV_REGISTER(reg, "_tvObjToHandle", tvObjToHandle);
  TV_REGISTER(reg, "_tvObjFromHandle", tvObjFromHandle);
  TV_REGISTER(reg, "_tvNullObjEx", tvNullObjEx);
}
