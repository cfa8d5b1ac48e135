// The string pool and the string support symbols of compiled code.
#include "runtime/runtime_string.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "runtime/text_conversions.h"
#include "runtime/tracked_allocator.h"

namespace {

// Circular doubly linked lists through the nodes' links, each with a sentinel.
RuntimeString freeList;
// Holds the nodes handed out and not yet given back, which is how releaseAllStrings finds them.
RuntimeString usedList;
// Counts constructed values, not nodes: construct and destroy change it, linking does not.
int activeStrings = 0;
size_t stringBlocks = 0;

// Needs no list argument, since the sentinels guarantee two neighbours. The node's own links stay
// stale until linkAtTail sets them.
void unlink(RuntimeString* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

void linkAtTail(RuntimeString& list, RuntimeString* node) {
  node->prev = list.prev;
  node->next = &list;
  list.prev->next = node;
  // Must come last: the line before still reaches the old tail through list.prev.
  list.prev = node;
}

void addBlock() {
  void* block = trackedAlloc(sizeof(RuntimeString) * kStringsPerBlock);
  auto* nodes = static_cast<RuntimeString*>(block);
  for (int i = 0; i < kStringsPerBlock; ++i) linkAtTail(freeList, new (nodes + i) RuntimeString);
  ++stringBlocks;
}

} // namespace

// Starts the lifetime of value by hand, so each construct needs one destroy before the node is
// reused. The count rises only after construction has succeeded.
void RuntimeString::construct() {
  std::construct_at(&value);
  ++activeStrings;
}

void RuntimeString::construct(const char* text) {
  std::construct_at(&value, text ? text : "");
  ++activeStrings;
}

void RuntimeString::construct(std::string text) {
  std::construct_at(&value, std::move(text));
  ++activeStrings;
}

void RuntimeString::destroy() {
  --activeStrings;
  std::destroy_at(&value);
}

// The node comes without a live value, and the caller must construct one before anything reads or
// releases it. Nodes leave at the head and return at the tail, so the one freed longest ago is
// reused first.
RuntimeString* allocStringNode() {
  if (freeList.next == &freeList) addBlock();
  RuntimeString* node = freeList.next;
  unlink(node);
  linkAtTail(usedList, node);
  return node;
}

void freeStringNode(RuntimeString* node) {
  if (!node) return;
  unlink(node);
  linkAtTail(freeList, node);
}

// The value is made before a node is taken, so that a value whose memory cannot
// be had leaves no node on the used list without one.
RuntimeString* newString(std::string_view text) { return newString(std::string(text)); }

RuntimeString* newString(std::string&& text) {
  RuntimeString* s = allocStringNode();
  s->construct(std::move(text));
  return s;
}

RuntimeString* newString(const char* text) { return newString(std::string(text ? text : "")); }

void releaseString(RuntimeString* s) {
  if (!s) return;
  // The value must end before the node is free, because the next user constructs a new one over
  // it.
  s->destroy();
  freeStringNode(s);
}

// Assigns to a value that must already be live; the node and the active count stay the same.
void assignString(RuntimeString* s, std::string value) { s->value = std::move(value); }

int activeStringCount() { return activeStrings; }
size_t stringBlockCount() { return stringBlocks; }

// Points each sentinel at itself, which is what the emptiness tests look for. No value is
// destroyed and no block freed here, so nodes handed out earlier must not be used afterwards.
void resetStringPool() {
  freeList.next = freeList.prev = &freeList;
  usedList.next = usedList.prev = &usedList;
  activeStrings = 0;
  stringBlocks = 0;
}

// Each release unlinks the first node, so the loop advances until the sentinel is reached. Each
// used node must hold a live value.
void releaseAllStrings() {
  while (usedList.next != &usedList) releaseString(usedList.next);
}

const std::string& StringArg::noText() noexcept {
  static const std::string empty;
  return empty;
}

// A null argument gets an empty node on first write, so commands can modify their text without
// checking.
std::string& StringArg::value() {
  if (!node_) node_ = newString();
  return node_->value;
}

// Calling value first ensures a node to return; clearing node_ then passes its ownership to the
// caller.
RuntimeString* StringArg::returnInPlace() {
  value();
  return std::exchange(node_, nullptr);
}

// ---- String support symbols --------------------------------------------------

RuntimeString* tvStrLoad(RuntimeString** variable) {
  // The variable keeps its node and the caller gets a copy, because commands release or rewrite
  // the strings passed to them.
  RuntimeString* held = *variable;
  return held ? newString(std::string_view(held->value)) : newString();
}

void tvStrRelease(RuntimeString* s) { releaseString(s); }

// Takes over s without copying. It must not be the node already in the variable, which is released
// first.
void tvStrStore(RuntimeString** variable, RuntimeString* s) {
  releaseString(*variable);
  *variable = s;
}

int tvStrCompare(RuntimeString* a, RuntimeString* b) {
  StringArg x(a), y(b);
  const std::string &p = x.str(), &q = y.str();
  // Unsigned bytes over the shorter length, then the shorter text first.
  size_t n = std::min(p.size(), q.size());
  // Callers can rely on the sign only. For "ab" and "abc" the first 2 bytes match, and the shorter
  // length then gives -1.
  if (int c = std::memcmp(p.data(), q.data(), n)) return c;
  return p.size() < q.size() ? -1 : p.size() > q.size() ? 1 : 0;
}

// Appends to the first argument's node and returns that node; the second is only read.
RuntimeString* tvStrConcat(RuntimeString* a, RuntimeString* b) {
  StringArg head(a), tail(b);
  head.value() += tail.str();
  return head.returnInPlace();
}

// The temporary argument lives until the full expression ends, so the text is still there during
// the conversion.
int tvStrToInt(RuntimeString* s) { return stringToInt(StringArg(s).str()); }

RuntimeString* tvStrFromInt(int n) { return newString(intToString(n)); }

float tvStrToFloat(RuntimeString* s) { return stringToFloat(StringArg(s).str()); }

RuntimeString* tvStrFromFloat(float x) { return newString(floatToString(x)); }

// Makes a new node on each call, so a command that rewrites its argument in place cannot alter the
// constant.
RuntimeString* tvStrConst(const char* text) { return newString(text); }
