// tvmodc: the fixture program converted in the build is read back as a program
// module and checked against what its source holds; damaged objects are
// refused with a message and exit code 1.
#include "tool_test_files.h"

#include <elf.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace {

using tooltest::readBytes;
using tooltest::writeBytes;
using Bytes = std::vector<uint8_t>;

// The test that reads the module back compares it with this object, and the damage cases edit
// copies of it in memory, so the built files themselves stay unchanged.
const char* const kFixtureObject = TORVA_MODULE_DIR "/tvmodc_fixture.o";
const char* const kFixtureModule = TORVA_MODULE_DIR "/tvmodc_fixture.tvm";

// ---------------------------------------------------------------------------
// Reading a program module back

struct Entry {
  std::string name;
  uint32_t offset;
};

// Mirrors the file's order: the code block, then the three tables. An offset counts from the start
// of the code. In `symbols` it is where the name lies; in `relative` and `absolute` it is a
// four-byte site that refers to the name.
struct Module {
  Bytes code;
  std::vector<Entry> symbols, relative, absolute;

  std::optional<uint32_t> symbol(const std::string& name) const {
    for (const Entry& e : symbols)
      if (e.name == name) return e.offset;
    return std::nullopt;
  }
  // Copied rather than dereferenced because a site may lie at any alignment. The caller must make
  // sure that offset + 4 stays within the code; nothing checks it here.
  uint32_t word(uint32_t offset) const {
    uint32_t v;
    std::memcpy(&v, code.data() + offset, 4);
    return v;
  }
};

// The module in `b`, or nothing when any part runs past the end or bytes are left over.
std::optional<Module> parseModule(const Bytes& b) {
  size_t pos = 0;
  // `pos` never passes b.size(), so the subtraction cannot wrap. With three bytes left the read
  // fails and `pos` stays where it was.
  auto u32 = [&](uint32_t& v) {
    if (b.size() - pos < 4) return false;
    std::memcpy(&v, b.data() + pos, 4);
    pos += 4;
    return true;
  };
  // A count, then for each entry a name ended by a zero byte and its offset, without padding: "_a"
  // takes 3 + 4 = 7 bytes. A count that is too large fails once the bytes run out, as nothing is
  // reserved from it.
  auto table = [&](std::vector<Entry>& out) {
    uint32_t count;
    if (!u32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const auto nul = std::find(b.begin() + pos, b.end(), 0);
      if (nul == b.end()) return false;
      Entry e{std::string(b.begin() + pos, nul), 0};
      pos = size_t(nul - b.begin()) + 1;
      if (!u32(e.offset)) return false;
      out.push_back(std::move(e));
    }
    return true;
  };
  Module m;
  uint32_t n;
  if (!u32(n) || b.size() - pos < n) return std::nullopt;
  m.code.assign(b.begin() + pos, b.begin() + pos + n);
  pos += n;
  // The tables must be read in this order, since each one starts where the previous one ended.
  if (!table(m.symbols) || !table(m.relative) || !table(m.absolute) || pos != b.size())
    return std::nullopt;
  return m;
}

// An underscore and then digits only: "_12" is a label, "_" and "_fend" are not. The fixture's
// global "_1" passes too, so the caller has to except it.
bool isLabel(const std::string& name) {
  return name.size() > 1 && name[0] == '_' &&
         name.find_first_not_of("0123456789", 1) == std::string::npos;
}

// ---------------------------------------------------------------------------
// Editing the fixture object in place

template <class T> T get(const Bytes& b, size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

template <class T> void put(Bytes& b, size_t offset, const T& v) {
  std::memcpy(b.data() + offset, &v, sizeof v);
}

// A file offset, not a pointer, so that put() can edit a header field in place. Headers are taken
// to be sizeof(Elf32_Shdr) = 40 bytes apart: index 3 lies 120 bytes after e_shoff.
size_t sectionHeader(const Bytes& b, size_t index) {
  return get<Elf32_Ehdr>(b, 0).e_shoff + index * sizeof(Elf32_Shdr);
}

std::vector<Elf32_Shdr> sections(const Bytes& b) {
  std::vector<Elf32_Shdr> out(get<Elf32_Ehdr>(b, 0).e_shnum);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = get<Elf32_Shdr>(b, sectionHeader(b, i));
  return out;
}

size_t firstSectionOfType(const Bytes& b, uint32_t type) {
  const auto all = sections(b);
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].sh_type == type) return i;
  // A function that returns a value cannot use a fatal assertion, so the failure is recorded and
  // the caller goes on with index 0, the null section.
  ADD_FAILURE() << "no section of type " << type;
  return 0;
}

// File offset of the name of the symbol table entry at `entry`.
size_t symbolName(const Bytes& b, size_t entry) {
  const auto all = sections(b);
  const Elf32_Shdr& symtab = all[firstSectionOfType(b, SHT_SYMTAB)];
  // A symbol table's sh_link is the index of its string table, and st_name counts from the start
  // of that table. `entry` is a file offset, not a symbol index.
  return all[symtab.sh_link].sh_offset + get<Elf32_Sym>(b, entry).st_name;
}

// File offset of the symbol table entry named `name`.
size_t symbolEntry(const Bytes& b, const std::string& name) {
  // Copied, not bound to a reference: the vector that sections() returns is gone at the end of
  // this statement.
  const Elf32_Shdr symtab = sections(b)[firstSectionOfType(b, SHT_SYMTAB)];
  for (size_t off = symtab.sh_offset; off < symtab.sh_offset + symtab.sh_size;
       off += sizeof(Elf32_Sym))
    if (name == reinterpret_cast<const char*>(b.data() + symbolName(b, off))) return off;
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

struct RunResult {
  int status;
  std::string output;
};

// The status stays -1 when the tool could not be started or did not exit normally, so such an end
// is not mistaken for the refusal code 1. Error output is merged into `output`, where the tests
// look for the messages.
RunResult runTvmodc(const std::string& input, const std::string& output) {
  const std::string command = std::string(TVMODC_PATH) + " '" + input + "' '" + output + "' 2>&1";
  RunResult r{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[256];
  // Read to the end before pclose(), or a tool with much to say could be cut off while writing.
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
    r.output.append(buf, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// ---------------------------------------------------------------------------

class ModuleConverter : public tooltest::ScratchDir {};

TEST_F(ModuleConverter, FixtureModuleHoldsTheProgramAsCompiled) {
  const auto m = parseModule(readBytes(kFixtureModule));
  ASSERT_TRUE(m) << "the module's tables run past its end or leave bytes over";
  const uint32_t n = uint32_t(m->code.size());

  EXPECT_EQ(m->symbol("__MAIN"), 0u);

  // The code block is every loaded section (bss included) and nothing else.
  uint64_t loaded = 0, padding = 0;
  // The sections' sizes alone are the lower limit. Aligning a section to 16 can add at most 15
  // bytes, which gives the upper one. An alignment of 0 means none and must not wrap around in the
  // subtraction.
  for (const Elf32_Shdr& s : sections(readBytes(kFixtureObject)))
    if (s.sh_flags & SHF_ALLOC) {
      loaded += s.sh_size;
      padding += s.sh_addralign ? s.sh_addralign - 1 : 0;
    }
  EXPECT_GE(n, loaded);
  EXPECT_LE(n, loaded + padding);

  std::set<std::string> names;
  for (const Entry& e : m->symbols) {
    EXPECT_LT(e.offset, n) << e.name;
    // symbol() returns the first match, so a second entry of the same name would go unnoticed by
    // the lookups below.
    EXPECT_TRUE(names.insert(e.name).second) << "two symbol entries named " << e.name;
  }
  for (const auto* table : {&m->relative, &m->absolute})
    for (const Entry& e : *table)
      EXPECT_LE(uint64_t(e.offset) + 4, n) << e.name;

  // Global data keeps its initial value and alignment; zeroed data is zeros.
  const auto counter = m->symbol("_vcounter");
  ASSERT_TRUE(counter);
  EXPECT_EQ(*counter % 4, 0u);
  EXPECT_EQ(m->word(*counter), 0x12345678u);
  const auto table = m->symbol("_atable");
  ASSERT_TRUE(table);
  ASSERT_LE(*table + 64, n);
  EXPECT_TRUE(std::all_of(m->code.begin() + *table, m->code.begin() + *table + 64,
                          [](uint8_t c) { return c == 0; }));

  // Calls: to the run-time's End through its key, to the module's own function by name.
  std::map<std::string, int> calls;
  for (const Entry& e : m->relative) {
    // The processor counts a call's displacement from the end of the four-byte field, hence the
    // -4. For a site at 0x100 and a target at 0x200 the word becomes 0x200 - 4 - 0x100 = 0xFC, and
    // 0x104 + 0xFC is 0x200 again.
    EXPECT_EQ(m->word(e.offset), 0xFFFFFFFCu) << "relative site of " << e.name << " must hold -4";
    ++calls[e.name];
  }
  // A name that was never counted reads as 0 here, so a missing call fails as well as an extra
  // one.
  EXPECT_EQ(calls["_fend"], 1);
  EXPECT_EQ(calls["__tvStrConst"], 2);
  EXPECT_EQ(calls["_fbump"], 1);
  EXPECT_TRUE(m->symbol("_fbump"));

  // String constants are reached through a label at their section and the
  // in-section offset left in the word.
  std::map<std::string, uint32_t> strings;
  for (const Entry& e : m->absolute) {
    if (!isLabel(e.name) || e.name == "_1") continue;
    const auto label = m->symbol(e.name);
    ASSERT_TRUE(label) << e.name << " has no symbol entry";
    // With the label at 40 and 6 in the word, the text starts at 46. The sum is made in 64 bits so
    // that a bad word cannot wrap back into the code.
    const uint64_t at = uint64_t(*label) + m->word(e.offset);
    ASSERT_LT(at, n);
    const auto end = std::find(m->code.begin() + at, m->code.end(), 0);
    strings[std::string(m->code.begin() + at, end)] = m->word(e.offset);
  }
  ASSERT_TRUE(strings.count("first") && strings.count("second"));
  // Different offsets mean that at least one is not zero, so the word's value really takes part in
  // finding the text.
  EXPECT_NE(strings["first"], strings["second"]);
  // The global named like a label is referenced by its own name, not mistaken for one.
  EXPECT_TRUE(m->symbol("_1"));
  EXPECT_EQ(m->word(*m->symbol("_1")), 1u);
}

TEST_F(ModuleConverter, RefusesWhatItCannotConvert) {
  const Bytes object = readBytes(kFixtureObject);
  ASSERT_GT(object.size(), sizeof(Elf32_Ehdr));
  const size_t rel = sectionHeader(object, firstSectionOfType(object, SHT_REL));
  // File offset of the first relocation entry. The type is the low byte of r_info, which comes
  // first in a little-endian file, so the case below changes it by writing one byte and leaves the
  // symbol index alone.
  const size_t firstRel = get<Elf32_Shdr>(object, rel).sh_offset;

  // Each edit makes one kind of damage to an otherwise good object, and `message` is the part of
  // the output that tells this refusal from the others.
  const struct {
    const char* what;
    std::function<void(Bytes&)> edit;
    const char* message;
  } cases[] = {
      {"not ELF",
       [](Bytes& b) {
         b.assign({'t', 'e', 'x', 't', '\n'});
       },
       "not an ELF file"},
      {"empty", [](Bytes& b) { b.clear(); }, "not an ELF file"},
      {"truncated header", [](Bytes& b) { b.resize(40); }, "truncated ELF header"},
      {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }, "run past the end of the file"},
      {"64-bit", [](Bytes& b) { b[EI_CLASS] = ELFCLASS64; }, "not a 32-bit ELF object"},
      {"big-endian", [](Bytes& b) { b[EI_DATA] = ELFDATA2MSB; }, "not a little-endian ELF object"},
      {"section outside the file",
       [&](Bytes& b) { put<Elf32_Off>(b, rel + offsetof(Elf32_Shdr, sh_offset), 0xFFFFF000u); },
       "contents run past the end of the file"},
      {"name outside its table",
       [](Bytes& b) {
         put<Elf32_Word>(b, symbolEntry(b, "_fbump") + offsetof(Elf32_Sym, st_name), 0x7FFFFFFFu);
       },
       "outside the table"},
      {"no __MAIN", [](Bytes& b) { b[symbolName(b, symbolEntry(b, "__MAIN")) + 5] = 'X'; },
       "no global function __MAIN"},
      {"__MAIN not defined here",
       [](Bytes& b) {
         put<Elf32_Half>(b, symbolEntry(b, "__MAIN") + offsetof(Elf32_Sym, st_shndx), SHN_UNDEF);
       },
       "__MAIN is not defined"},
      {"__MAIN not first in its section",
       [](Bytes& b) {
         // In a relocatable object a symbol's value is its offset within its section, so 4 moves
         // __MAIN off the start.
         put<Elf32_Addr>(b, symbolEntry(b, "__MAIN") + offsetof(Elf32_Sym, st_value), 4);
       },
       "not at its start"},
      {"common symbol",
       [](Bytes& b) {
         put<Elf32_Half>(b, symbolEntry(b, "_vcounter") + offsetof(Elf32_Sym, st_shndx),
                         SHN_COMMON);
       },
       "common symbol _vcounter"},
      {"unsupported relocation type",
       [&](Bytes& b) { b[firstRel + offsetof(Elf32_Rel, r_info)] = R_386_GOTOFF; },
       "unsupported relocation type 9"},
      {"relocation site outside its section",
       [&](Bytes& b) { put<Elf32_Addr>(b, firstRel + offsetof(Elf32_Rel, r_offset), 0x7FFFFFF0u); },
       "relocation site outside the section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, which also keeps the offsets `rel` and `firstRel` valid for the
    // edits that use them.
    Bytes bad = object;
    c.edit(bad);
    writeBytes(file("bad.o"), bad);
    const RunResult r = runTvmodc(file("bad.o"), file("bad.tvm"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // A refusal must leave no output behind. The name is shared by all cases and not removed in
    // between, so one leftover would fail the later cases too.
    EXPECT_FALSE(std::filesystem::exists(file("bad.tvm")));
  }
  const RunResult missing = runTvmodc(file("missing.o"), file("bad.tvm"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("cannot read"), std::string::npos) << missing.output;
}

} // namespace
