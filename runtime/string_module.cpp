// String commands. They work on bytes and count positions from 1. Each either
// rewrites its first argument in place and returns that node, or returns a new
// string; every other string argument is released. The parameter checks are
// made whatever the debug flag.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include "runtime/errors.h"
#include "runtime/registry.h"
#include "runtime/runtime_string.h"

namespace {

void requirePositive(int n) {
  if (n < 0) raiseRuntimeError("parameter must be positive");
}

void requireAboveZero(int n) {
  if (n < 1) raiseRuntimeError("parameter must be greater than 0");
}

// Graphic characters of the C locale; everything else is trimmed.
bool isGraphic(char c) { return c >= 0x21 && c <= 0x7E; }

// The length is found in 64 bits first: a result longer than a string can be
// is memory that cannot be had, and an empty one costs nothing.
RuntimeString* String(RuntimeString* s, int repeat) {
  StringArg text(s);
  std::string out;
  if (repeat > 0 && !text.empty()) {
    const uint64_t length = uint64_t(text.size()) * uint64_t(repeat);
    if (length > out.max_size()) throw std::length_error("String");
    out.reserve(size_t(length));
    for (int i = 0; i < repeat; ++i) out += text.str();
  }
  return newString(std::move(out));
}

RuntimeString* Left(RuntimeString* s, int count) {
  requirePositive(count);
  StringArg text(s);
  if (static_cast<size_t>(count) < text.size()) text.value().resize(count);
  return text.returnInPlace();
}

RuntimeString* Right(RuntimeString* s, int count) {
  requirePositive(count);
  StringArg text(s);
  if (static_cast<size_t>(count) < text.size()) text.value().erase(0, text.size() - count);
  return text.returnInPlace();
}

// Replaced text is never searched again. An empty search text would match
// everywhere without end, so it leaves the text unchanged.
RuntimeString* Replace(RuntimeString* s, RuntimeString* from, RuntimeString* to) {
  StringArg text(s), find(from), with(to);
  std::string& value = text.value();
  if (!find.empty()) {
    for (size_t p = 0; p < value.size();) {
      size_t at = value.find(find.str(), p);
      if (at == std::string::npos) break;
      value.replace(at, find.size(), with.str());
      p = at + with.size();
    }
  }
  return text.returnInPlace();
}

int Instr(RuntimeString* s, RuntimeString* find, int from) {
  requireAboveZero(from);
  StringArg text(s), what(find);
  size_t at = text.str().find(what.str(), static_cast<size_t>(from) - 1);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

RuntimeString* Mid(RuntimeString* s, int start, int count) {
  requireAboveZero(start);
  StringArg text(s);
  std::string& value = text.value();
  size_t first = std::min(static_cast<size_t>(start) - 1, value.size());
  value = count < 0 ? value.substr(first) : value.substr(first, static_cast<size_t>(count));
  return text.returnInPlace();
}

RuntimeString* Upper(RuntimeString* s) {
  StringArg text(s);
  for (char& c : text.value())
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text.returnInPlace();
}

RuntimeString* Lower(RuntimeString* s) {
  StringArg text(s);
  for (char& c : text.value())
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text.returnInPlace();
}

RuntimeString* Trim(RuntimeString* s) {
  StringArg text(s);
  std::string& value = text.value();
  size_t end = value.size();
  while (end > 0 && !isGraphic(value[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && !isGraphic(value[begin])) ++begin;
  value = value.substr(begin, end - begin);
  return text.returnInPlace();
}

RuntimeString* LSet(RuntimeString* s, int size) {
  requirePositive(size);
  StringArg text(s);
  text.value().resize(size, ' ');
  return text.returnInPlace();
}

RuntimeString* RSet(RuntimeString* s, int size) {
  requirePositive(size);
  StringArg text(s);
  std::string& value = text.value();
  size_t n = static_cast<size_t>(size);
  if (n < value.size()) value.erase(0, value.size() - n);
  else value.insert(0, n - value.size(), ' ');
  return text.returnInPlace();
}

RuntimeString* Chr(int ascii) { return newString(std::string(1, static_cast<char>(ascii & 0xFF))); }

int Asc(RuntimeString* s) {
  StringArg text(s);
  return text.empty() ? -1 : static_cast<unsigned char>(text.str()[0]);
}

int Len(RuntimeString* s) { return static_cast<int>(StringArg(s).size()); }

// The 32-bit value's digits from the most significant, bits per digit each.
RuntimeString* digitsOf(int value, int bitsPerDigit) {
  static const char digits[] = "0123456789ABCDEF";
  uint32_t v = static_cast<uint32_t>(value);
  std::string out;
  for (int shift = 32 - bitsPerDigit; shift >= 0; shift -= bitsPerDigit)
    out += digits[(v >> shift) & ((1u << bitsPerDigit) - 1)];
  return newString(std::move(out));
}

RuntimeString* Hex(int value) { return digitsOf(value, 4); }
RuntimeString* Bin(int value) { return digitsOf(value, 1); }

RuntimeString* localTimeText(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &local);
  return newString(std::string_view(buf, n));
}

RuntimeString* CurrentDate() { return localTimeText("%d %b %Y"); }
RuntimeString* CurrentTime() { return localTimeText("%H:%M:%S"); }

} // namespace

bool string_create() { return true; }
bool string_destroy() { return true; }

void string_link(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "$String$string%repeat", String);
  TV_REGISTER(reg, "$Left$string%count", Left);
  TV_REGISTER(reg, "$Right$string%count", Right);
  TV_REGISTER(reg, "$Replace$string$from$to", Replace);
  TV_REGISTER(reg, "%Instr$string$find%from=1", Instr);
  TV_REGISTER(reg, "$Mid$string%start%count=-1", Mid);
  TV_REGISTER(reg, "$Upper$string", Upper);
  TV_REGISTER(reg, "$Lower$string", Lower);
  TV_REGISTER(reg, "$Trim$string", Trim);
  TV_REGISTER(reg, "$LSet$string%size", LSet);
  TV_REGISTER(reg, "$RSet$string%size", RSet);
  TV_REGISTER(reg, "$Chr%ascii", Chr);
  TV_REGISTER(reg, "%Asc$string", Asc);
  TV_REGISTER(reg, "%Len$string", Len);
  TV_REGISTER(reg, "$Hex%value", Hex);
  TV_REGISTER(reg, "$Bin%value", Bin);
  TV_REGISTER(reg, "$CurrentDate", CurrentDate);
  TV_REGISTER(reg, "$CurrentTime", CurrentTime);
}
