// Reading DATA: each Read converts the entry at the read position and moves on.
#include "runtime/lang/data_statements.h"

#include <bit>

#include "runtime/core/errors.h"
#include "runtime/lang/float_truncation.h"
#include "runtime/lang/runtime_string.h"
#include "runtime/core/text_conversions.h"

namespace {

DataEntry* readPosition = nullptr;

// The entry to read; the end of the data and unknown kinds are runtime errors
// and leave the position where it is. A Read before any Restore finds no data.
const DataEntry& nextEntry() {
  if (!readPosition || readPosition->kind == kDataEnd) raiseRuntimeError("Out of data");
  int32_t kind = readPosition->kind;
  if (kind != kDataInt && kind != kDataFloat && kind != kDataText)
    raiseRuntimeError("Bad data type");
  return *readPosition++;
}

const char* entryText(const DataEntry& e) {
  const char* text = wordToPointer<const char>(e.value);
  return text ? text : "";
}
float entryFloat(const DataEntry& e) { return std::bit_cast<float>(e.value); }
int32_t entryInt(const DataEntry& e) { return static_cast<int32_t>(e.value); }

} // namespace

void resetDataPosition() { readPosition = nullptr; }

void tvRestore(DataEntry* entry) { readPosition = entry; }

int tvReadInt() {
  const DataEntry& e = nextEntry();
  switch (e.kind) {
  case kDataInt: return entryInt(e);
  case kDataFloat: return truncateToInt(entryFloat(e));
  default: return stringToInt(entryText(e));
  }
}

float tvReadFloat() {
  const DataEntry& e = nextEntry();
  switch (e.kind) {
  case kDataInt: return static_cast<float>(entryInt(e));
  case kDataFloat: return entryFloat(e);
  default: return stringToFloat(entryText(e));
  }
}

RuntimeString* tvReadStr() {
  const DataEntry& e = nextEntry();
  switch (e.kind) {
  case kDataInt: return newString(intToString(entryInt(e)));
  case kDataFloat: return newString(floatToString(entryFloat(e)));
  default: return newString(entryText(e));
  }
}
