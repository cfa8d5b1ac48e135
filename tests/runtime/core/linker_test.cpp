// The module linker: keys, the module map before the run-time map, bounds of
// symbols and sites, and the relocation arithmetic.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/module_linker.h"

using namespace torva;

namespace {

// Builds module images byte by byte.
struct ImageBuilder {
  std::vector<uint8_t> bytes;
  // Lowest byte first: 0x12345678 is appended as 78 56 34 12.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // A code block is its length word followed by that many bytes.
  void code(const std::vector<uint8_t>& c) {
    u32(static_cast<uint32_t>(c.size()));
    bytes.insert(bytes.end(), c.begin(), c.end());
  }
  // A table is a count, then for each entry a zero-terminated name and a 32-bit offset. Negative
  // offsets go in as their two's complement bits, which lets the bounds test write -1.
  void table(const std::vector<std::pair<std::string, int32_t>>& entries) {
    u32(static_cast<uint32_t>(entries.size()));
    for (auto& [name, offset] : entries) {
      bytes.insert(bytes.end(), name.begin(), name.end());
      bytes.push_back(0);
      u32(static_cast<uint32_t>(offset));
    }
  }
};

// Copied with memcpy because a site may be unaligned, such as the one at offset 1.
uint32_t wordAt(const LinkResult& r, size_t offset) {
  uint32_t w;
  std::memcpy(&w, r.base + offset, 4);
  return w;
}

// The linker adds to what a site already holds, so the addends are planted in the code here. Each
// one needs four bytes inside size.
std::vector<uint8_t> withAddends(size_t size, std::vector<std::pair<size_t, int32_t>> addends) {
  std::vector<uint8_t> code(size, 0x90);
  for (auto [at, v] : addends) std::memcpy(&code[at], &v, 4);
  return code;
}

} // namespace

// A leading type mark is dropped, the name ends at the next mark, and the rest is lower-cased
// behind "_f". A name that starts with an underscore gains one more and keeps its case.
TEST(LinkerKey, FromSignatures) {
  const std::pair<const char*, const char*> cases[] = {
      {"%LoadImage$bmpfile", "_floadimage"},
      {"$CommandLine", "_fcommandline"},
      {"%MilliSecs", "_fmillisecs"},
      {"AppTitle$title$close_prompt=\"\"", "_fapptitle"},
      {"End", "_fend"},
      {"#Stats3D%type", "_fstats3d"},
      {"_tvDebugStmt", "__tvDebugStmt"},
      {"_tvStrLoad", "__tvStrLoad"},
  };
  for (auto [sig, key] : cases) EXPECT_EQ(linkerKey(sig), key) << sig;
}

TEST(Linker, RelocationArithmeticAndModuleSymbolsFirst) {
  ImageBuilder b;
  // Relative site at 1 (addend -4), absolute site at 8 (addend 0) and at 12 (addend 16).
  b.code(withAddends(32, {{1, -4}, {8, 0}, {12, 16}}));
  // The linker reads the tables by position: symbols the module defines, then relative sites, then
  // absolute sites.
  b.table({{"_fend", 20}, {"_7", 24}});
  b.table({{"_fend", 1}});
  b.table({{"_fdelay", 8}, {"_7", 12}});
  // _fend is defined on both sides with different addresses, so the word at 1 tells which map was
  // asked first.
  SymbolTable runtime{{"_fend", 0x1000}, {"_fdelay", 0x2000}};
  LinkResult r = linkModuleImage(b.bytes.data(), b.bytes.size(), runtime);
  ASSERT_EQ(r.status, LinkStatus::Linked);
  auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.base));
  // The module's own _fend hides the command: t - s - 4 with t = base + 20, s = base + 1.
  EXPECT_EQ(wordAt(r, 1), 20u - 1u - 4u);
  // With addend 0 the site holds the bare run-time address, independent of where the module was
  // loaded.
  EXPECT_EQ(wordAt(r, 8), 0x2000u);
  // A module symbol is an offset, so the load address is added: base + 24 for _7, plus the addend
  // 16.
  EXPECT_EQ(wordAt(r, 12), base + 24 + 16);
  EXPECT_EQ(r.base[0], 0x90); // the code itself is copied
  // Freed last, since wordAt reads through r.base.
  freeLinkedModule(r);
}

TEST(Linker, RelativeSiteBoundToRuntimeSymbol) {
  ImageBuilder b;
  b.code(withAddends(8, {{4, -4}}));
  b.table({});
  b.table({{"_fend", 4}});
  b.table({});
  LinkResult r = linkModuleImage(b.bytes.data(), b.bytes.size(), {{"_fend", 0x12345678}});
  ASSERT_EQ(r.status, LinkStatus::Linked);
  auto site = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.base)) + 4;
  // The addend -4 makes the distance count from the end of the four-byte field. Unsigned
  // arithmetic wraps modulo 2^32, so a target below the site works too.
  EXPECT_EQ(wordAt(r, 4), 0x12345678u - site - 4);
  freeLinkedModule(r);
}

TEST(Linker, FirstUnresolvedNameIsReported) {
  ImageBuilder b;
  b.code(std::vector<uint8_t>(16, 0));
  b.table({});
  b.table({{"_fend", 0}, {"_fsecond", 4}});
  b.table({{"_ffirst", 8}});
  // Two names stay unresolved here, _fsecond and _ffirst; the run-time map supplies just _fend.
  LinkResult r = linkModuleImage(b.bytes.data(), b.bytes.size(), {{"_fend", 1}});
  EXPECT_EQ(r.status, LinkStatus::MissingSymbol);
  EXPECT_EQ(r.missing, "_fsecond"); // relative table before absolute
}

// The code is 16 bytes long, so the last valid symbol offset is 15 and the last valid site is 16 -
// 4 = 12.
TEST(Linker, BoundsOfSymbolsSitesAndTables) {
  struct Case {
    const char* what;
    int32_t symbolOffset;
    int32_t siteOffset;
    bool truncate;
    LinkStatus expected;
  };
  const Case cases[] = {
      {"symbol at N-1", 15, 0, false, LinkStatus::Linked},
      {"symbol at N", 16, 0, false, LinkStatus::BadModule},
      {"negative symbol", -1, 0, false, LinkStatus::BadModule},
      {"site with its four bytes inside", 15, 12, false, LinkStatus::Linked},
      {"site running past the code", 15, 13, false, LinkStatus::BadModule},
      {"negative site", 15, -4, false, LinkStatus::BadModule},
      {"table past the end", 15, 0, true, LinkStatus::BadModule},
  };
  for (const Case& c : cases) {
    ImageBuilder b;
    b.code(std::vector<uint8_t>(16, 0));
    b.table({{"_1", c.symbolOffset}});
    b.table({});
    b.table({{"_1", c.siteOffset}});
    // Cuts the last entry's offset in half: the count still promises an entry, but two of its
    // bytes are gone.
    if (c.truncate) b.bytes.erase(b.bytes.end() - 2, b.bytes.end());
    LinkResult r = linkModuleImage(b.bytes.data(), b.bytes.size(), {});
    EXPECT_EQ(r.status, c.expected) << c.what;
    // Runs for the rejected images as well, so freeing has to accept a result that was not linked.
    freeLinkedModule(r);
  }
}

TEST(Linker, EmptySymbolTableAndNonPositiveCounts) {
  ImageBuilder b;
  b.code({0xC3});
  b.u32(0);          // no symbols
  b.u32(0xFFFFFFFF); // a negative count is an empty table
  b.u32(0);
  LinkResult r = linkModuleImage(b.bytes.data(), b.bytes.size(), {});
  EXPECT_EQ(r.status, LinkStatus::Linked);
  freeLinkedModule(r);
  // Three bytes cannot even hold the code's length word.
  EXPECT_EQ(linkModuleImage(b.bytes.data(), 3, {}).status, LinkStatus::BadModule);
}
