// Bank commands: raw memory blocks created, resized, peeked and poked as bytes,
// shorts, ints and floats (little-endian), copied between banks, moved to and
// from streams, and handed to functions of user libraries.
//
// Handles and offsets are checked in every mode, so a program's mistake never
// touches memory outside a bank: with the debug flag it is a runtime error,
// without it the command does nothing and gives 0.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "media/io/bank.h"
#include "runtime/core/handle_set.h"
#include "media/io/stream.h"
#include "platform/system/program_path.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"

namespace {

HandleSet<Bank> banks;

Bank* checkBank(int handle) { return checkHandle(banks, handle, "Bank does not exist"); }

void offsetOutOfRange() {
  if (debugMode) raiseRuntimeError("Offset out of range");
}

// The bank when the count bytes from offset lie inside it; else null, after
// "Offset out of range" while the debug flag is set.
Bank* checkBankRange(int handle, int offset, int count) {
  Bank* b = checkBank(handle);
  if (b && !b->holds(offset, count)) {
    offsetOutOfRange();
    return nullptr;
  }
  return b;
}

template <typename V> V peek(int bank, int offset) {
  V value{};
  if (Bank* b = checkBankRange(bank, offset, sizeof(V))) std::memcpy(&value, b->data() + offset, sizeof(V));
  return value;
}

template <typename V> void poke(int bank, int offset, V value) {
  if (Bank* b = checkBankRange(bank, offset, sizeof(V))) std::memcpy(b->data() + offset, &value, sizeof(V));
}

// A library name with a directory part is a path of the program's; a bare name
// is left to the system's library search.
std::string libraryName(const std::string& name) {
  return name.find_first_of("/\\") == std::string::npos ? name : resolveProgramPath(name);
}

// ---- Banks ---------------------------------------------------------------------

// A negative size makes an empty bank; memory that cannot be had makes none.
int CreateBank(int size) {
  if (size < 0) {
    offsetOutOfRange();
    size = 0;
  }
  try {
    return toHandle(banks.add(std::make_unique<Bank>(size)));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void FreeBank(int bank) { banks.destroy(fromHandle<Bank>(bank)); }

int BankSize(int bank) {
  Bank* b = checkBank(bank);
  return b ? b->size() : 0;
}

// A negative size is refused; a bank that cannot grow stays as it was.
void ResizeBank(int bank, int size) {
  Bank* b = checkBank(bank);
  if (!b) return;
  if (size < 0) {
    offsetOutOfRange();
    return;
  }
  try {
    b->resize(size);
  } catch (const std::bad_alloc&) {
  }
}

// Overlapping ranges copy as if through a temporary buffer.
void CopyBank(int sourceBank, int sourceOffset, int destBank, int destOffset, int count) {
  Bank* from = checkBankRange(sourceBank, sourceOffset, count);
  Bank* to = checkBankRange(destBank, destOffset, count);
  if (from && to && count > 0) std::memmove(to->data() + destOffset, from->data() + sourceOffset, size_t(count));
}

int PeekByte(int bank, int offset) { return peek<uint8_t>(bank, offset); }
int PeekShort(int bank, int offset) { return peek<uint16_t>(bank, offset); }
int PeekInt(int bank, int offset) { return peek<int32_t>(bank, offset); }
float PeekFloat(int bank, int offset) { return peek<float>(bank, offset); }

void PokeByte(int bank, int offset, int value) { poke<uint8_t>(bank, offset, uint8_t(value)); }
void PokeShort(int bank, int offset, int value) { poke<uint16_t>(bank, offset, uint16_t(value)); }
void PokeInt(int bank, int offset, int value) { poke<int32_t>(bank, offset, value); }
void PokeFloat(int bank, int offset, float value) { poke<float>(bank, offset, value); }

// The file argument is any stream: file, TCP or UDP.
int ReadBytes(int bank, int stream, int offset, int count) {
  Bank* b = checkBankRange(bank, offset, count);
  Stream* s = checkStream(stream);
  return b && s && count > 0 ? s->read(b->data() + offset, count) : 0;
}

int WriteBytes(int bank, int stream, int offset, int count) {
  Bank* b = checkBankRange(bank, offset, count);
  Stream* s = checkStream(stream);
  return b && s && count > 0 ? s->write(b->data() + offset, count) : 0;
}

// The function gets each bank's address and size (0 and 0 for a bank of 0).
int CallDLL(RuntimeString* dllName, RuntimeString* funcName, int inBank, int outBank) {
  StringArg library(dllName), function(funcName);
  Bank* in = inBank ? checkBank(inBank) : nullptr;
  Bank* out = outBank ? checkBank(outBank) : nullptr;
  if ((inBank && !in) || (outBank && !out)) return 0;
  return activePlatformRuntime->callDll(libraryName(library.str()), function.str(),
                                        in ? in->data() : nullptr, in ? in->size() : 0,
                                        out ? out->data() : nullptr, out ? out->size() : 0);
}

} // namespace

// ---- Module frame -----------------------------------------------------------------

bool bank_create() { return true; }

bool bank_destroy() {
  banks.clear();
  return true;
}

void bank_link(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "%CreateBank%size=0", CreateBank);
  TV_REGISTER(reg, "FreeBank%bank", FreeBank);
  TV_REGISTER(reg, "%BankSize%bank", BankSize);
  TV_REGISTER(reg, "ResizeBank%bank%size", ResizeBank);
  TV_REGISTER(reg, "CopyBank%src_bank%src_offset%dest_bank%dest_offset%count", CopyBank);
  TV_REGISTER(reg, "%PeekByte%bank%offset", PeekByte);
  TV_REGISTER(reg, "%PeekShort%bank%offset", PeekShort);
  TV_REGISTER(reg, "%PeekInt%bank%offset", PeekInt);
  TV_REGISTER(reg, "#PeekFloat%bank%offset", PeekFloat);
  TV_REGISTER(reg, "PokeByte%bank%offset%value", PokeByte);
  TV_REGISTER(reg, "PokeShort%bank%offset%value", PokeShort);
  TV_REGISTER(reg, "PokeInt%bank%offset%value", PokeInt);
  TV_REGISTER(reg, "PokeFloat%bank%offset#value", PokeFloat);
  TV_REGISTER(reg, "%ReadBytes%bank%file%offset%count", ReadBytes);
  TV_REGISTER(reg, "%WriteBytes%bank%file%offset%count", WriteBytes);
  TV_REGISTER(reg, "%CallDLL$dll_name$func_name%in_bank=0%out_bank=0", CallDLL);
}
