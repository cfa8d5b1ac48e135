// The language's strings: pooled RuntimeString nodes that compiled code passes
// by pointer, and StringArg, the one way a command takes a string argument.
//
// Ownership rule, shared by every command and support routine:
//   * Every RuntimeString* argument belongs to the handler, and may be null
//     (a string variable never assigned), which reads as the empty text.
//     Wrap each one in a StringArg; the StringArg releases it when it goes out
//     of scope (also when the handler raises an error).
//   * A handler that rewrites its argument edits arg.value() and returns
//     arg.returnInPlace(): the same node comes back as the result.
//   * Every string result belongs to the caller; make new ones with newString.
//
//     RuntimeString* Upper(RuntimeString* s) {       // rewrites in place
//       StringArg text(s);
//       for (char& c : text.value()) c = ...;
//       return text.returnInPlace();
//     }
//     int Len(RuntimeString* s) { return StringArg(s).size(); }
//     RuntimeString* CommandLine() { return newString(platform.commandLine()); }
//
// Nodes come from blocks of 512 taken from the tracked allocator; a released
// node goes back to the pool's free list and is never freed during a run. The
// free list is first in, first out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/thunk.h"

// A pool node. Compiled code never looks inside; it only passes node pointers.
// The value is alive only while the node holds a string (from newString to
// releaseString). A node holding a string is on the used list (next, prev); a
// free node is on the free list through next alone.
struct RuntimeString {
  union {
    std::string value;
  };
  RuntimeString* next;
  RuntimeString* prev;

  // An empty node shell, linked to itself (the used list's sentinel, fresh pool nodes).
  constexpr RuntimeString() noexcept : next(this), prev(this) {}
  ~RuntimeString() {}
  RuntimeString(const RuntimeString&) = delete;
  RuntimeString& operator=(const RuntimeString&) = delete;
};
static_assert(offsetof(RuntimeString, value) == 0);
static_assert(offsetof(RuntimeString, next) == sizeof(std::string));
static_assert(offsetof(RuntimeString, prev) == sizeof(std::string) + 4);
static_assert(sizeof(RuntimeString) == sizeof(std::string) + 8);

constexpr int kStringsPerBlock = 512;

// A new string holding the text; each counts one active string. A value whose
// memory cannot be had throws and leaves the pool as it was.
RuntimeString* newString(std::string_view text = {});
RuntimeString* newString(std::string&& text);
RuntimeString* newString(const char* text);
// Destroys the value (one active string less) and returns the node to the
// pool; null is ignored.
void releaseString(RuntimeString* s);
// Replaces a node's value.
void assignString(RuntimeString* s, std::string value);

// Pool state for the frame of the language-support module and "RuntimeStats".
int activeStringCount();
size_t stringBlockCount();
void resetStringPool();   // start of a run: both lists empty, count 0
void releaseAllStrings(); // end of a run: every string still in use

// One string argument of a command, released at scope end unless handed back.
class StringArg {
public:
  explicit StringArg(RuntimeString* s) noexcept : node_(s) {}
  ~StringArg() { releaseString(node_); }
  StringArg(const StringArg&) = delete;
  StringArg& operator=(const StringArg&) = delete;

  const std::string& str() const noexcept { return node_ ? node_->value : noText(); }
  const char* c_str() const noexcept { return str().c_str(); }
  size_t size() const noexcept { return str().size(); }
  bool empty() const noexcept { return str().empty(); }

  // The value to rewrite in place (a null argument gets a new empty node).
  std::string& value();
  // Hands the node, with whatever value() now holds, back as the result.
  RuntimeString* returnInPlace();

private:
  static const std::string& noText() noexcept;
  RuntimeString* node_;
};

// String support symbols of compiled code, _tvStrLoad ... _tvStrConst.
RuntimeString* tvStrLoad(RuntimeString** variable);
void tvStrRelease(RuntimeString* s);
void tvStrStore(RuntimeString** variable, RuntimeString* s);
int tvStrCompare(RuntimeString* a, RuntimeString* b);
RuntimeString* tvStrConcat(RuntimeString* a, RuntimeString* b);
int tvStrToInt(RuntimeString* s);
RuntimeString* tvStrFromInt(int n);
float tvStrToFloat(RuntimeString* s);
RuntimeString* tvStrFromFloat(float x);
RuntimeString* tvStrConst(const char* text);

// Registers them, in that order, for the language-support module. Their entries
// are made here, beside the handlers, so that each handler is compiled into its
// entry: compiled code calls them for every string temporary.
void registerStringSymbols(torva::RegisterCallback reg);
