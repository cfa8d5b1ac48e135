// The program-module linker: copies a compiled module's code into executable
// memory and binds every relocation to a symbol of the module or to a command
// or support symbol of the run-time.
//
// Module format (all integers 32-bit signed little-endian, no alignment):
//   [N][N bytes of code; byte 0 is the entry]
//   [S][S symbol entries][R][R relative relocations][A][A absolute relocations]
// where an entry is a NUL-terminated name followed by an offset into the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class Runtime;

namespace torva {

// The linker key of a registered signature: "_" + signature for support
// symbols, else "_f" + the lower-cased command name.
std::string linkerKey(const char* signature);

using SymbolTable = std::unordered_map<std::string, uint32_t>;

// Linker key -> address for every registration, through the runtime's
// enumeration (a later signature with the same key replaces an earlier one).
SymbolTable collectRuntimeSymbols(Runtime& runtime);

enum class LinkStatus { Linked, BadModule, MissingSymbol };

struct LinkResult {
  LinkStatus status = LinkStatus::BadModule;
  std::string missing; // the first name that neither map holds
  uint8_t* base = nullptr;
  size_t codeSize = 0;
};

// Links a module image. A module whose tables run past its end, whose symbol
// lies outside the code or whose relocation site does not fit in the code is
// refused (BadModule); nothing stays allocated unless the result is Linked.
LinkResult linkModuleImage(const uint8_t* data, size_t size, const SymbolTable& runtimeSymbols);
void freeLinkedModule(const LinkResult& linked);

// The entry point's link of the carried module (resource 1111): returns only
// when every relocation is bound; otherwise shows the message and ends the
// process ("Unable to run Torva Basic module", exit -1; "Can't find symbol: ",
// exit 0).
void linkModule();

// Base address of the code linked by linkModule.
uint8_t* linkedCodeBase();

} // namespace torva
