// Language support against the standard library doing the same work: 10
// million temporary strings (from an integer, joined, released) and 10 million
// New/Delete of a three-field object. The run-time's side is called through
// the registered addresses, as compiled code calls it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"
#include "runtime/core/text_conversions.h"
#include "runtime/lang/user_types.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCount = 10'000'000;

std::map<std::string, void*> supportSymbols;

template <typename F> F* symbol(const char* name) {
  return reinterpret_cast<F*>(supportSymbols.at(name));
}

// Keeps the compiler from eliding an allocation whose result it can see unused.
inline void escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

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

void report(const char* what, double ours, double standard) {
  std::printf("%-34s %8.1f ns  std %8.1f ns  ratio %.2f\n", what, ours * 1e9 / kCount,
              standard * 1e9 / kCount, ours / standard);
}

} // namespace

int main() {
  basic_link([](const char* signature, void* address) { supportSymbols[signature] = address; });
  basic_create();

  auto fromInt = symbol<RuntimeString*(int)>("_tvStrFromInt");
  auto concat = symbol<RuntimeString*(RuntimeString*, RuntimeString*)>("_tvStrConcat");
  auto release = symbol<void(RuntimeString*)>("_tvStrRelease");
  size_t check = 0;

  Clock::time_point t = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    RuntimeString* s = concat(fromInt(i), fromInt(kCount - i));
    check += s->value.size();
    release(s);
  }
  double ourStrings = seconds(t);

  t = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    std::string* s = new std::string(intToString(i));
    *s += intToString(kCount - i);
    check += s->size();
    escape(s);
    delete s;
  }
  double stdStrings = seconds(t);

  ThreeFields three{};
  three.type.kind = kUserKind;
  three.type.used = {nullptr, &three.type.used, &three.type.used, nullptr, 0};
  three.type.free = {nullptr, &three.type.free, &three.type.free, nullptr, 0};
  three.type.fieldCount = 3;
  three.fields[0] = &tvIntType;
  three.fields[1] = &tvFltType;
  three.fields[2] = &tvStrType;
  auto objNew = symbol<ObjectHeader*(UserType*)>("_tvObjNew");
  auto objDelete = symbol<void(ObjectHeader*)>("_tvObjDelete");

  t = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    ObjectHeader* o = objNew(&three.type);
    o->fields[0] = static_cast<Word>(i);
    check += o->fields[0];
    objDelete(o);
  }
  double ourObjects = seconds(t);

  t = Clock::now();
  for (int i = 0; i < kCount; ++i) {
    auto* o = new PlainObject;
    o->i = i;
    check += static_cast<size_t>(o->i);
    escape(o);
    delete o;
  }
  double stdObjects = seconds(t);

  basic_destroy();
  std::printf("bench_language: %d operations each (checksum %zu)\n", kCount, check);
  report("string from int + concat + release", ourStrings, stdStrings);
  report("object New + Delete (3 fields)", ourObjects, stdObjects);
  return 0;
}
