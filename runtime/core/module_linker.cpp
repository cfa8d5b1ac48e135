// The program-module linker.
#include "runtime/core/module_linker.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <vector>

#include "platform/video/sdl/message_box.h"
#include "platform/system/module_resource.h"
#include "runtime/core/runtime_object.h"
#include "runtime/core/text_conversions.h"

namespace torva {

namespace {

// Null until linkModule succeeds. Only the address is kept, not the size, so the mapping stays for
// the rest of the process.
uint8_t* carriedBase = nullptr;

struct Entry {
  std::string name;
  int32_t offset;
};

// Bounds-checked reader over the module image.
class ImageReader {
public:
  ImageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool readInt(int32_t& out) {
    // pos_ never passes size_, so the subtraction cannot wrap; testing pos_ + n against size_
    // instead could overflow for a large n.
    if (size_ - pos_ < 4) return false;
    std::memcpy(&out, data_ + pos_, 4); // the format and the machine are little-endian
    pos_ += 4;
    return true;
  }

  bool readBytes(size_t n, const uint8_t*& out) {
    if (size_ - pos_ < n) return false;
    out = data_ + pos_;
    pos_ += n;
    return true;
  }

  // A negative count reads as an empty table. A huge count needs no limit of its own, because
  // nothing is reserved for it and the loop fails once the image runs out.
  bool readTable(std::vector<Entry>& out) {
    int32_t count;
    if (!readInt(count)) return false;
    for (int32_t i = 0; i < count; ++i) {
      const void* nul = std::memchr(data_ + pos_, 0, size_ - pos_);
      if (!nul) return false;
      size_t length = static_cast<const uint8_t*>(nul) - (data_ + pos_);
      Entry e{std::string(reinterpret_cast<const char*>(data_ + pos_), length), 0};
      pos_ += length + 1;
      if (!readInt(e.offset)) return false;
      out.push_back(std::move(e));
    }
    return true;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Adds to the word already in the code, so an addend stored there survives. The copies allow
// unaligned sites, and unsigned wrap-around makes negative distances come out right.
void addToWord(uint8_t* site, uint32_t value) {
  uint32_t word;
  std::memcpy(&word, site, 4);
  word += value;
  std::memcpy(site, &word, 4);
}

} // namespace

// One leading character that is not alphanumeric is skipped, and the name ends at the first
// character that is neither alphanumeric nor an underscore: "%Rand%low" gives "_frand", while
// "_abc" gives "__abc".
std::string linkerKey(const char* signature) {
  if (signature[0] == '_') return std::string("_") + signature;
  const char* p = signature;
  if (!std::isalnum(static_cast<unsigned char>(*p))) ++p;
  const char* end = p;
  while (std::isalnum(static_cast<unsigned char>(*end)) || *end == '_') ++end;
  return "_f" + toLower(std::string(p, end));
}

SymbolTable collectRuntimeSymbols(Runtime& runtime) {
  SymbolTable table;
  // Runs until null, which also ends the runtime's enumeration. The address is looked up by the
  // signature pointer itself, so a copy of the text would not be found.
  while (const char* sig = runtime.nextSymbol())
    table[linkerKey(sig)] = static_cast<uint32_t>(runtime.symbolAddress(sig));
  return table;
}

LinkResult linkModuleImage(const uint8_t* data, size_t size, const SymbolTable& runtimeSymbols) {
  LinkResult result;
  ImageReader reader(data, size);
  int32_t n;
  const uint8_t* code;
  std::vector<Entry> symbols, relative, absolute;
  // The sign of n is tested before the cast, which would turn a negative length into a huge one.
  if (!reader.readInt(n) || n < 0 || !reader.readBytes(static_cast<size_t>(n), code) ||
      !reader.readTable(symbols) || !reader.readTable(relative) || !reader.readTable(absolute))
    return result;
  // Subtracting the width from n avoids overflow in offset + width. With n = 10 and width 4 the
  // last valid offset is 6; with n = 3 none fits.
  auto inCode = [n](int32_t offset, int32_t width) {
    return offset >= 0 && offset <= n - width;
  };
  for (const Entry& e : symbols)
    if (!inCode(e.offset, 1)) return result;
  // Every offset is checked before memory is mapped, so these early returns have nothing to
  // release.
  for (const auto* table : {&relative, &absolute})
    for (const Entry& e : *table)
      if (!inCode(e.offset, 4)) return result;

  // A zero-length mapping fails, so empty code still gets one byte; both munmap calls must use the
  // same size rule.
  void* block = mmap(nullptr, n ? n : 1, PROT_READ | PROT_WRITE | PROT_EXEC,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return result;
  auto* base = static_cast<uint8_t*>(block);
  std::memcpy(base, code, n);
  const auto baseAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));

  std::unordered_map<std::string, uint32_t> moduleSymbols;
  moduleSymbols.reserve(symbols.size());
  for (const Entry& e : symbols) moduleSymbols[e.name] = baseAddress + e.offset;

  // The module's own symbols come first, so one with the same key as a runtime command hides it.
  auto resolve = [&](const std::string& name, uint32_t& target) {
    if (auto it = moduleSymbols.find(name); it != moduleSymbols.end()) {
      target = it->second;
      return true;
    }
    if (auto it = runtimeSymbols.find(name); it != runtimeSymbols.end()) {
      target = it->second;
      return true;
    }
    result.missing = name;
    return false;
  };
  uint32_t target;
  for (const Entry& e : relative) {
    if (!resolve(e.name, target)) break;
    // The distance is measured from the site itself. With the base at 0x1000, offset 0x10 and
    // target 0x1100, a stored -4 becomes 0xF0 - 4 = 0xEC, which counts from the byte after the
    // word.
    addToWord(base + e.offset, target - (baseAddress + e.offset));
  }
  if (result.missing.empty()) {
    for (const Entry& e : absolute) {
      if (!resolve(e.name, target)) break;
      addToWord(base + e.offset, target);
    }
  }
  if (!result.missing.empty()) {
    // The code may be partly patched by now, so the whole block is dropped and base stays null.
    munmap(block, n ? n : 1);
    result.status = LinkStatus::MissingSymbol;
    return result;
  }
  result.status = LinkStatus::Linked;
  result.base = base;
  result.codeSize = n;
  return result;
}

// Does nothing for a refused link, whose base is null. The result is not cleared, so call this
// once per linked module.
void freeLinkedModule(const LinkResult& linked) {
  if (linked.base) munmap(linked.base, linked.codeSize ? linked.codeSize : 1);
}

[[noreturn]] static void failModuleLoad() {
  platform::showMessageBox("", "Unable to run Torva Basic module");
  std::exit(-1);
}

void linkModule() {
  SymbolTable runtimeSymbols = collectRuntimeSymbols(*runtimeGetRuntime());
  std::vector<uint8_t> resource;
  if (!platform::loadResource(platform::kProgramModuleResource, resource)) failModuleLoad();
  LinkResult linked = linkModuleImage(resource.data(), resource.size(), runtimeSymbols);
  if (linked.status == LinkStatus::BadModule) failModuleLoad();
  if (linked.status == LinkStatus::MissingSymbol) {
    platform::showMessageBox("", ("Can't find symbol: " + linked.missing).c_str());
    std::exit(0);
  }
  carriedBase = linked.base;
}

uint8_t* linkedCodeBase() { return carriedBase; }

} // namespace torva
