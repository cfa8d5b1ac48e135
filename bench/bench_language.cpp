// Language support against plain C++ and C doing the same work, each workload
// run interleaved with its peer and the best of several rounds kept:
//   - temporary strings: from an integer, joined, released (10 million), against
//     std::string with new/delete;
//   - s = s + "x" repeated 100,000 and 400,000 times (load, constant, concat,
//     store), against C doing the same copy, append and free with malloc;
//   - New/Delete of a three-field object (10 million), against new/delete.
// The run-time's side is called through the registered addresses, as compiled
// code calls it, thunk included. The ratio is our speed as a multiple of the
// peer's (above 1: we are faster).
//
//   bench_language [scale [workload]]   scale divides every count, workload
//   (temporaries, appends or objects) runs only that one (for profiling runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "runtime/core/registry.h"
#include "runtime/core/text_conversions.h"
#include "runtime/lang/runtime_string.h"
#include "runtime/lang/user_types.h"

using Clock = std::chrono::steady_clock;

namespace {

std::map<std::string, void*> supportSymbols;

template <typename F> F* symbol(const char* name) {
  return reinterpret_cast<F*>(supportSymbols.at(name));
}

// Keeps the compiler from eliding an allocation whose result it can see unused.
inline void escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

size_t check = 0; // results feed it, so that no work can be dropped

// ---- Temporary strings -------------------------------------------------------

__attribute__((noinline)) void ourTemporaries(int count) {
  static auto fromInt = symbol<RuntimeString*(int)>("_tvStrFromInt");
  static auto concat = symbol<RuntimeString*(RuntimeString*, RuntimeString*)>("_tvStrConcat");
  static auto release = symbol<void(RuntimeString*)>("_tvStrRelease");
  for (int i = 0; i < count; ++i) {
    RuntimeString* s = concat(fromInt(i), fromInt(count - i));
    check += s->value.size();
    release(s);
  }
}

__attribute__((noinline)) void stdTemporaries(int count) {
  for (int i = 0; i < count; ++i) {
    std::string* s = new std::string(intToString(i));
    *s += intToString(count - i);
    check += s->size();
    escape(s);
    delete s;
  }
}

// ---- s = s + "x" ---------------------------------------------------------------

__attribute__((noinline)) void ourAppends(int count) {
  static auto load = symbol<RuntimeString*(RuntimeString**)>("_tvStrLoad");
  static auto constant = symbol<RuntimeString*(const char*)>("_tvStrConst");
  static auto concat = symbol<RuntimeString*(RuntimeString*, RuntimeString*)>("_tvStrConcat");
  static auto store = symbol<void(RuntimeString**, RuntimeString*)>("_tvStrStore");
  static auto release = symbol<void(RuntimeString*)>("_tvStrRelease");
  RuntimeString* s = nullptr;
  for (int i = 0; i < count; ++i) store(&s, concat(load(&s), constant("x")));
  check += s->value.size();
  release(s);
}

// What a C program writes for the same statement: a copy one byte longer, the
// byte appended, the old text freed.
__attribute__((noinline)) void cAppends(int count) {
  size_t length = 0;
  char* s = static_cast<char*>(std::malloc(1));
  s[0] = 0;
  for (int i = 0; i < count; ++i) {
    char* t = static_cast<char*>(std::malloc(length + 2));
    std::memcpy(t, s, length);
    t[length] = 'x';
    t[length + 1] = 0;
    ++length;
    std::free(s);
    s = t;
    escape(s);
  }
  check += std::strlen(s);
  std::free(s);
}

// ---- Objects -------------------------------------------------------------------

// A three-field type as the compiler lays it out: integer, float, string.
struct ThreeFields {
  UserType type;
  TypeRecord* fields[3];
};

struct PlainObject {
  int i = 0;
  float f = 0;
  std::string s;
};

ThreeFields threeFields() {
  ThreeFields three{};
  three.type.kind = kUserKind;
  three.type.fieldCount = 3;
  three.fields[0] = &tvIntType;
  three.fields[1] = &tvFltType;
  three.fields[2] = &tvStrType;
  return three;
}

__attribute__((noinline)) void ourObjects(UserType* type, int count) {
  static auto objNew = symbol<ObjectHeader*(UserType*)>("_tvObjNew");
  static auto objDelete = symbol<void(ObjectHeader*)>("_tvObjDelete");
  for (int i = 0; i < count; ++i) {
    ObjectHeader* o = objNew(type);
    o->fields[0] = static_cast<Word>(i);
    check += o->fields[0];
    objDelete(o);
  }
}

__attribute__((noinline)) void stdObjects(int count) {
  for (int i = 0; i < count; ++i) {
    auto* o = new PlainObject;
    o->i = i;
    check += static_cast<size_t>(o->i);
    escape(o);
    delete o;
  }
}

// ---- Measuring -----------------------------------------------------------------

double seconds(const std::function<void()>& work) {
  Clock::time_point t = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Best time of each side over the rounds, ours and the peer's alternating, and
// each side first in every other round.
void compare(const char* what, int count, int rounds, const std::function<void()>& ours,
             const std::function<void()>& peer, const char* peerName) {
  double bestOurs = 1e30, bestPeer = 1e30;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2) bestPeer = std::min(bestPeer, seconds(peer));
    bestOurs = std::min(bestOurs, seconds(ours));
    if (r % 2 == 0) bestPeer = std::min(bestPeer, seconds(peer));
  }
  std::printf("%-36s %10d  ours %9.1f ns  %-10s %9.1f ns  ratio %.2f\n", what, count,
              bestOurs * 1e9 / count, peerName, bestPeer * 1e9 / count, bestPeer / bestOurs);
}

} // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const std::string only = argc > 2 ? argv[2] : "";
  auto wanted = [&](const char* workload) { return only.empty() || only == workload; };
  basic_link([](const char* signature, void* address) { supportSymbols[signature] = address; });
  basic_create();

  std::printf("bench_language: time per operation, best of the rounds\n");
  if (wanted("temporaries")) {
    const int count = 10'000'000 / scale;
    compare("string from int + concat + release", count, 5, [&] { ourTemporaries(count); },
            [&] { stdTemporaries(count); }, "std::string");
  }
  if (wanted("appends")) {
    for (int count : {100'000 / scale, 400'000 / scale})
      compare("s = s + \"x\"", count, count > 100'000 ? 3 : 5, [&] { ourAppends(count); },
              [&] { cAppends(count); }, "C");
  }
  if (wanted("objects")) {
    ThreeFields three = threeFields();
    three.type.used = {nullptr, &three.type.used, &three.type.used, nullptr, 0};
    three.type.free = {nullptr, &three.type.free, &three.type.free, nullptr, 0};
    const int count = 10'000'000 / scale;
    compare("object New + Delete (3 fields)", count, 5, [&] { ourObjects(&three.type, count); },
            [&] { stdObjects(count); }, "new/delete");
  }

  basic_destroy();
  std::printf("(checksum %zu)\n", check);
  return 0;
}
