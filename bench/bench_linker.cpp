// Linking a program module against the full registry: time for modules of
// 25,000 to 200,000 relocations, to show the link grows linearly.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/module_linker.h"
#include "runtime/core/runtime_object.h"

using Clock = std::chrono::steady_clock;

namespace {

// Appends v as four bytes, lowest first, whatever the host's byte order: 0x01020304 goes out as 04
// 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One table entry: the name, a zero byte that ends it, then the 32-bit offset. The name has no
// length field, so it must not contain a zero byte itself.
void putEntry(std::vector<uint8_t>& out, const std::string& name, uint32_t offset) {
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  put32(out, offset);
}

// A module with `relocations` sites: half relative, half absolute, naming in
// turn the run-time's keys and the module's own labels.
std::vector<uint8_t> makeModule(int relocations, const std::vector<std::string>& keys) {
  // Each site takes four bytes of code at i * 4, so no two relocations overlap; four spare bytes
  // follow the last one.
  const uint32_t codeSize = static_cast<uint32_t>(relocations) * 4 + 4;
  // nameFor divides by this count, so at least 10 relocations are needed, and keys must not be
  // empty either.
  const int labels = relocations / 10;
  std::vector<uint8_t> out;
  put32(out, codeSize);
  const std::vector<uint8_t> code(codeSize, 0);
  out.insert(out.end(), code.begin(), code.end());
  put32(out, labels);
  for (int i = 0; i < labels; ++i) putEntry(out, "_" + std::to_string(i), i * 4);
  auto nameFor = [&](int i) {
    // Every third site names a label, the others a registry key. With 25,000 relocations there are
    // 2,500 labels, so site 2502 names "_2".
    return i % 3 == 0 ? "_" + std::to_string(i % labels) : keys[i % keys.size()];
  };
  int relative = relocations / 2;
  put32(out, relative);
  for (int i = 0; i < relative; ++i) putEntry(out, nameFor(i), i * 4);
  // The absolute half carries on at the offset where the relative half stopped; taking the
  // remainder keeps the total right for an odd count.
  put32(out, relocations - relative);
  for (int i = relative; i < relocations; ++i) putEntry(out, nameFor(i), i * 4);
  return out;
}

} // namespace

int main() {
  auto t0 = Clock::now();
  torva::SymbolTable symbols = torva::collectRuntimeSymbols(*runtimeGetRuntime());
  double collectMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::vector<std::string> keys;
  for (auto& [key, address] : symbols) keys.push_back(key);
  std::printf("linker: registry of %zu keys collected in %.3f ms\n", symbols.size(), collectMs);
  std::printf("%12s %12s %14s\n", "relocations", "link ms", "ns/relocation");
  for (int n : {25000, 50000, 100000, 200000}) {
    std::vector<uint8_t> image = makeModule(n, keys);
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
      auto start = Clock::now();
      torva::LinkResult r = torva::linkModuleImage(image.data(), image.size(), symbols);
      // The clock is read before the status check and the freeing, so neither counts as link time.
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (r.status != torva::LinkStatus::Linked) {
        std::printf("link failed: %s\n", r.missing.c_str());
        return 1;
      }
      torva::freeLinkedModule(r);
      if (ms < best) best = ms;
    }
    // Milliseconds times 1e6 are nanoseconds: 2 ms for 25,000 relocations prints 80.0. Linear
    // growth shows as a last column that stays about level.
    std::printf("%12d %12.3f %14.1f\n", n, best, best * 1e6 / n);
  }
}
