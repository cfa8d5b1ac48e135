// DATA statements: the module's table of DATA entries (symbol __DATA), the
// read position that Restore sets and every Read advances.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/lang/type_records.h"

struct RuntimeString;

enum DataKind : int32_t {
  kDataEnd = 0, // the value word need not be present
  kDataInt = 1,
  kDataFloat = 2, // the float's bits
  kDataText = 4,  // pointer to NUL-terminated text in the module
};

struct DataEntry {
  int32_t kind;
  Word value;
};
static_assert(offsetof(DataEntry, kind) == 0);
static_assert(offsetof(DataEntry, value) == 4);
static_assert(sizeof(DataEntry) == 8);

// Start of a run: no read position until the program restores one.
void resetDataPosition();

// DATA support symbols of compiled code (_tvRestore ... _tvReadStr).
void tvRestore(DataEntry* entry);
int tvReadInt();
float tvReadFloat();
RuntimeString* tvReadStr();
