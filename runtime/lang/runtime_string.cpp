// The string pool and the string support symbols of compiled code.
#include "runtime/lang/runtime_string.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "runtime/core/text_conversions.h"
#include "runtime/lang/tracked_allocator.h"

namespace {

// Circular doubly linked lists through the nodes' links, each with a sentinel.
// The free list is first in, first out: a released node is taken again only
// after every node released before it.
RuntimeString freeList;
RuntimeString usedList;
int activeStrings = 0;
size_t stringBlocks = 0;

void unlink(RuntimeString* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

void linkAtTail(RuntimeString& list, RuntimeString* node) {
  node->prev = list.prev;
  node->next = &list;
  list.prev->next = node;
  list.prev = node;
}

void addBlock() {
  auto* nodes = static_cast<RuntimeString*>(trackedAlloc(sizeof(RuntimeString) * kStringsPerBlock));
  for (int i = 0; i < kStringsPerBlock; ++i) linkAtTail(freeList, new (nodes + i) RuntimeString);
  ++stringBlocks;
}

// The node the next string takes, still on the free list: the value is made in
// it before it is taken, so a value whose memory cannot be had changes nothing.
RuntimeString* nextFreeNode() {
  if (freeList.next == &freeList) addBlock();
  return freeList.next;
}

// Moves the first free node, its value made, to the used list.
RuntimeString* takeFreeNode() {
  RuntimeString* node = freeList.next;
  unlink(node);
  linkAtTail(usedList, node);
  ++activeStrings;
  return node;
}

} // namespace

RuntimeString* newString(std::string_view text) {
  std::construct_at(&nextFreeNode()->value, text);
  return takeFreeNode();
}

RuntimeString* newString(std::string&& text) {
  std::construct_at(&nextFreeNode()->value, std::move(text));
  return takeFreeNode();
}

RuntimeString* newString(const char* text) { return newString(std::string_view(text ? text : "")); }

void releaseString(RuntimeString* s) {
  if (!s) return;
  std::destroy_at(&s->value);
  --activeStrings;
  unlink(s);
  linkAtTail(freeList, s);
}

void assignString(RuntimeString* s, std::string value) { s->value = std::move(value); }

int activeStringCount() { return activeStrings; }
size_t stringBlockCount() { return stringBlocks; }

void resetStringPool() {
  freeList.next = freeList.prev = &freeList;
  usedList.next = usedList.prev = &usedList;
  activeStrings = 0;
  stringBlocks = 0;
}

void releaseAllStrings() {
  while (usedList.next != &usedList) releaseString(usedList.next);
}

const std::string& StringArg::noText() noexcept {
  static const std::string empty;
  return empty;
}

std::string& StringArg::value() {
  if (!node_) node_ = newString();
  return node_->value;
}

RuntimeString* StringArg::returnInPlace() {
  value();
  return std::exchange(node_, nullptr);
}

// ---- String support symbols --------------------------------------------------

// What a string value holds without a heap block (libstdc++'s small-string
// buffer; the standard library's capacity() is not a constant for every compiler).
constexpr size_t kSmallText = 15;
// The room after a loaded copy: a tail of up to this many bytes is appended in place.
constexpr size_t kLoadTailRoom = 32;

// A loaded copy is most often the left side of a concatenation (s = s + t).
// Beyond the small-string buffer it gets room for a tail, so that the append
// happens in place and the statement costs one copy of s, as it does in C.
RuntimeString* tvStrLoad(RuntimeString** variable) {
  RuntimeString* held = *variable;
  if (!held) return newString();
  const std::string& text = held->value;
  if (text.size() <= kSmallText) return newString(std::string_view(text));
  std::string copy;
  copy.reserve(text.size() + kLoadTailRoom);
  copy.append(text);
  return newString(std::move(copy));
}

void tvStrRelease(RuntimeString* s) { releaseString(s); }

void tvStrStore(RuntimeString** variable, RuntimeString* s) {
  releaseString(*variable);
  *variable = s;
}

int tvStrCompare(RuntimeString* a, RuntimeString* b) {
  StringArg x(a), y(b);
  const std::string &p = x.str(), &q = y.str();
  // Unsigned bytes over the shorter length, then the shorter text first.
  size_t n = std::min(p.size(), q.size());
  if (int c = std::memcmp(p.data(), q.data(), n)) return c;
  return p.size() < q.size() ? -1 : p.size() > q.size() ? 1 : 0;
}

RuntimeString* tvStrConcat(RuntimeString* a, RuntimeString* b) {
  StringArg head(a), tail(b);
  head.value() += tail.str();
  return head.returnInPlace();
}

int tvStrToInt(RuntimeString* s) { return stringToInt(StringArg(s).str()); }

namespace {

// The whole digit buffer goes into the value, a fixed size that is copied
// without a call, and the value is then cut to the number's length. Always
// inlined, so that the entry compiled code calls has it compiled in.
[[gnu::always_inline]] inline RuntimeString* fromInt(int n) {
  const IntText text = intText(n);
  static_assert(sizeof text.digits <= kSmallText);
  std::construct_at(&nextFreeNode()->value, text.digits, sizeof text.digits);
  RuntimeString* s = takeFreeNode();
  s->value.resize(text.size);
  return s;
}

} // namespace

RuntimeString* tvStrFromInt(int n) { return fromInt(n); }

float tvStrToFloat(RuntimeString* s) { return stringToFloat(StringArg(s).str()); }

RuntimeString* tvStrFromFloat(float x) { return newString(floatToString(x)); }

RuntimeString* tvStrConst(const char* text) { return newString(text); }

void registerStringSymbols(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "_tvStrLoad", tvStrLoad);
  TV_REGISTER(reg, "_tvStrRelease", tvStrRelease);
  TV_REGISTER(reg, "_tvStrStore", tvStrStore);
  TV_REGISTER(reg, "_tvStrCompare", tvStrCompare);
  TV_REGISTER(reg, "_tvStrConcat", tvStrConcat);
  TV_REGISTER(reg, "_tvStrToInt", tvStrToInt);
  TV_REGISTER(reg, "_tvStrFromInt", fromInt);
  TV_REGISTER(reg, "_tvStrToFloat", tvStrToFloat);
  TV_REGISTER(reg, "_tvStrFromFloat", tvStrFromFloat);
  TV_REGISTER(reg, "_tvStrConst", tvStrConst);
}
