// tvmodc: converts a 32-bit x86 ELF relocatable object into a program module.
//
// The object's allocated sections become one code block, the section holding
// __MAIN first so that the program is entered at byte 0. Defined global
// symbols become symbol entries; references to sections and local symbols get
// "_N" label entries; PC-relative and absolute 32-bit relocations become the
// module's relative and absolute tables, their addends left in the code (the
// run-time's linker only adds). Whatever the module format cannot express is
// refused. Every offset and size of the object is checked before it is used.
#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Data goes one way: main reads the file, ElfObject checks headers and section ranges, Converter
// builds a ProgramModule in its constructor, and serialize flattens that into the bytes to write.
// A problem found in the object at any depth is thrown as a Refusal and caught in main, so the
// output path is not touched until conversion has succeeded. The ELF structures are copied
// straight out of the file bytes, which gives right values only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "ELF structures are read in place");

struct Refusal {
  std::string message;
};

// Being noreturn, this can end a function that has to return a value, as in mainSection, and code
// after a failed check can rely on the check having held.
[[noreturn]] void refuse(std::string message) { throw Refusal{std::move(message)}; }

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// ---------------------------------------------------------------------------
// The object file: headers, sections, tables and names, all range-checked

class ElfObject {
public:
  // Checks run from the outside in, each making the next read possible: the identification bytes,
  // then the whole header, then the section headers, then each section's range. Headers are copied
  // with memcpy because the byte buffer promises no alignment for them.
  explicit ElfObject(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    Elf32_Ehdr eh;
    if (bytes_.size() < EI_NIDENT || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0)
      refuse("not an ELF file");
    if (bytes_[EI_CLASS] != ELFCLASS32) refuse("not a 32-bit ELF object");
    if (bytes_[EI_DATA] != ELFDATA2LSB) refuse("not a little-endian ELF object");
    if (bytes_.size() < sizeof eh) refuse("truncated ELF header");
    std::memcpy(&eh, bytes_.data(), sizeof eh);
    if (eh.e_type != ET_REL) refuse("not a relocatable object");
    if (eh.e_machine != EM_386) refuse("not an i386 object");
    // A zero count together with a header table is how ELF marks a section count too large for
    // e_shnum.
    if (eh.e_shnum == 0 && eh.e_shoff != 0) refuse("extended section numbering is not supported");
    if (eh.e_shnum != 0 && eh.e_shentsize != sizeof(Elf32_Shdr))
      refuse("unexpected section header size");
    if (!fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf32_Shdr)))
      refuse("section headers run past the end of the file");
    sections_.resize(eh.e_shnum);
    if (!sections_.empty())
      std::memcpy(sections_.data(), bytes_.data() + eh.e_shoff,
                  sections_.size() * sizeof(Elf32_Shdr));

    if (eh.e_shstrndx != SHN_UNDEF) {
      if (eh.e_shstrndx >= sections_.size() || sections_[eh.e_shstrndx].sh_type != SHT_STRTAB)
        refuse("bad section name table index");
      // Checked ahead of the loop below because a refusal message calls sectionName, which reads
      // this table. While names_ is still 0, a failure here is reported by section number.
      checkRange(eh.e_shstrndx);
      names_ = eh.e_shstrndx; // trusted for names from here on
    }
    for (size_t i = 0; i < sections_.size(); ++i)
      checkRange(i);
  }

  size_t sectionCount() const { return sections_.size(); }
  const Elf32_Shdr& section(size_t i) const { return sections_.at(i); }

  // The section's name for messages; its number when it has none.
  std::string sectionName(size_t i) const {
    // Refusal messages are built with this, so it must not refuse anything itself: a missing
    // table, an offset outside it, or an empty or unterminated name falls through to the number.
    if (i < sections_.size() && names_ != 0 && sections_[i].sh_name < sections_[names_].sh_size) {
      const auto* begin = bytes_.data() + sections_[names_].sh_offset;
      const auto* end = begin + sections_[names_].sh_size;
      const auto* p = begin + sections_[i].sh_name;
      const auto* nul = std::find(p, end, uint8_t(0));
      if (nul != end && nul != p) return std::string(p, nul);
    }
    return "section #" + std::to_string(i);
  }

  // Callers must not read through this for a SHT_NOBITS section, whose offset and size are not
  // checked against the file. The pointer is into bytes_, so it lasts as long as this object.
  const uint8_t* contents(size_t i) const { return bytes_.data() + sections_[i].sh_offset; }

  // The fixed-size entries of a table section (symbols, relocations).
  template <class Entry> std::vector<Entry> table(size_t i) const {
    const Elf32_Shdr& s = sections_[i];
    // The entry size must match exactly, since the contents are copied over the array of Entry in
    // one block.
    if (s.sh_entsize != sizeof(Entry) || s.sh_size % sizeof(Entry) != 0)
      refuse(sectionName(i) + ": unexpected table entry size");
    std::vector<Entry> entries(s.sh_size / sizeof(Entry));
    if (!entries.empty()) std::memcpy(entries.data(), contents(i), s.sh_size);
    return entries;
  }

  // The NUL-terminated string at `offset` of string table section `table`.
  std::string stringAt(size_t table, uint32_t offset) const {
    const Elf32_Shdr& s = sections_[table];
    if (offset >= s.sh_size)
      refuse(sectionName(table) + ": name offset " + hex(offset) + " outside the table");
    const auto* p = contents(table) + offset;
    const auto* end = contents(table) + s.sh_size;
    const auto* nul = std::find(p, end, uint8_t(0));
    if (nul == end) refuse(sectionName(table) + ": name at " + hex(offset) + " is not terminated");
    return std::string(p, nul);
  }

private:
  bool fits(uint64_t offset, uint64_t size) const {
    // Subtracting after the first test avoids a sum that could wrap. In a 100-byte file, offset 96
    // leaves room for size 4 but not 5.
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }

  void checkRange(size_t i) const {
    const Elf32_Shdr& s = sections_[i];
    // Section 0 is ELF's reserved null header, and a NOBITS section takes no bytes in the file, so
    // neither has a range to check.
    if (i != 0 && s.sh_type != SHT_NOBITS && !fits(s.sh_offset, s.sh_size))
      refuse(sectionName(i) + ": contents run past the end of the file");
  }

  std::vector<uint8_t> bytes_;
  std::vector<Elf32_Shdr> sections_;
  size_t names_ = 0;
};

// ---------------------------------------------------------------------------
// The program module

struct ModuleEntry {
  std::string name;
  // In the symbols table this is where the name is defined; in the relative and absolute tables it
  // is the 32-bit field to be patched, and the name is what that field refers to.
  uint32_t offset;
};

struct ProgramModule {
  std::vector<uint8_t> code;
  std::vector<ModuleEntry> symbols, relative, absolute;
};

// Writes the low byte first, so 0x12345678 becomes 78 56 34 12.
void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}

// Writes a count, then each entry as name, NUL and offset. An entry "_1" at 0x40 takes seven
// bytes: 5F 31 00 40 00 00 00.
void appendTable(std::vector<uint8_t>& out, const std::vector<ModuleEntry>& table) {
  appendU32(out, uint32_t(table.size()));
  for (const ModuleEntry& e : table) {
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    appendU32(out, e.offset);
  }
}

// The parts carry no tags, so their order is the only thing that tells a reader which is which.
// The code size fits 32 bits because layOutSections caps it at INT32_MAX.
std::vector<uint8_t> serialize(const ProgramModule& m) {
  std::vector<uint8_t> out;
  appendU32(out, uint32_t(m.code.size()));
  out.insert(out.end(), m.code.begin(), m.code.end());
  appendTable(out, m.symbols);
  appendTable(out, m.relative);
  appendTable(out, m.absolute);
  return out;
}

// ---------------------------------------------------------------------------
// Conversion

bool isGlobal(const Elf32_Sym& s) {
  // Weak symbols count as global, so an undefined weak reference is also left to be bound by name.
  return ELF32_ST_BIND(s.st_info) == STB_GLOBAL || ELF32_ST_BIND(s.st_info) == STB_WEAK;
}

class Converter {
public:
  // The order of these steps matters. Layout fills placed_, which globals and relocations need to
  // turn section offsets into code offsets, and globalNames_ must be complete before the first
  // label is chosen. Labels arise while relocations are converted, so they join the symbols last.
  explicit Converter(const ElfObject& elf) : elf_(elf) {
    findSymbolTable();
    layOutSections(mainSection());
    collectGlobals();
    for (size_t i = 0; i < elf_.sectionCount(); ++i) {
      const uint32_t type = elf_.section(i).sh_type;
      if (type == SHT_REL || type == SHT_RELA) convertRelocations(i);
    }
    module_.symbols.insert(module_.symbols.end(), labels_.begin(), labels_.end());
  }

  // The reference points into this Converter. In main the temporary Converter lives until the full
  // expression ends, which covers the serialize call.
  const ProgramModule& module() const { return module_; }

private:
  std::string symbolName(uint32_t index) const {
    return elf_.stringAt(strtab_, symbols_[index].st_name);
  }

  std::string describeSymbol(uint32_t index) const {
    const Elf32_Sym& s = symbols_[index];
    // Section symbols normally have no name of their own, so the section is named instead.
    if (ELF32_ST_TYPE(s.st_info) == STT_SECTION)
      return "the start of " + elf_.sectionName(s.st_shndx);
    return (isGlobal(s) ? "" : "local symbol ") + symbolName(index);
  }

  void findSymbolTable() {
    for (size_t i = 0; i < elf_.sectionCount(); ++i) {
      if (elf_.section(i).sh_type != SHT_SYMTAB) continue;
      // Index 0 can stand for "none found yet" because section 0 is the null header.
      if (symtab_ != 0) refuse("more than one symbol table");
      symtab_ = i;
    }
    if (symtab_ == 0) refuse("no symbol table");
    strtab_ = elf_.section(symtab_).sh_link;
    if (strtab_ == 0 || strtab_ >= elf_.sectionCount() ||
        elf_.section(strtab_).sh_type != SHT_STRTAB)
      refuse(elf_.sectionName(symtab_) + ": bad string table index");
    symbols_ = elf_.table<Elf32_Sym>(symtab_);
  }

  // The section that holds __MAIN, which must start with it.
  size_t mainSection() const {
    // Entry 0 of an ELF symbol table is reserved, so the search starts at 1. The first symbol with
    // this name decides; a later one is not considered.
    for (uint32_t i = 1; i < symbols_.size(); ++i) {
      const Elf32_Sym& s = symbols_[i];
      if (symbolName(i) != "__MAIN") continue;
      if (!isGlobal(s)) refuse("__MAIN is not a global symbol");
      if (s.st_shndx == SHN_UNDEF || s.st_shndx >= SHN_LORESERVE ||
          s.st_shndx >= elf_.sectionCount())
        refuse("__MAIN is not defined in a section of this object");
      if (!(elf_.section(s.st_shndx).sh_flags & SHF_ALLOC))
        refuse("__MAIN is in " + elf_.sectionName(s.st_shndx) + ", which is not loaded");
      // Execution starts at byte 0 of the code block and this section is placed there, so any
      // other offset would start the program in whatever precedes __MAIN.
      if (s.st_value != 0)
        refuse("__MAIN is at offset " + hex(s.st_value) + " of " + elf_.sectionName(s.st_shndx) +
               ", not at its start (compile with -ffunction-sections)");
      return s.st_shndx;
    }
    refuse("no global function __MAIN");
  }

  // Every allocated section, __MAIN's first, the rest in file order, each at
  // its own alignment; sections without contents (bss) become zeros.
  void layOutSections(size_t first) {
    // An empty optional means "not loaded", which has to stay distinct from offset 0, the place of
    // __MAIN's section.
    placed_.assign(elf_.sectionCount(), std::nullopt);
    std::vector<size_t> order{first};
    for (size_t i = 1; i < elf_.sectionCount(); ++i)
      if (i != first && (elf_.section(i).sh_flags & SHF_ALLOC)) order.push_back(i);
    uint64_t end = 0;
    for (size_t i : order) {
      const Elf32_Shdr& s = elf_.section(i);
      const uint64_t align = s.sh_addralign ? s.sh_addralign : 1;
      if (!std::has_single_bit(align))
        refuse(elf_.sectionName(i) + ": alignment " + hex(s.sh_addralign) +
               " is not a power of two");
      // Rounds up to the next multiple of align: with end 0x35 and align 16, 0x35 + 0xf = 0x44,
      // and clearing the low four bits gives 0x40. The sums are 64-bit, so they cannot wrap before
      // the limit is tested.
      const uint64_t start = (end + align - 1) & ~(align - 1);
      end = start + s.sh_size;
      if (end > INT32_MAX) refuse("the code block would exceed 2 GiB");
      placed_[i] = uint32_t(start);
      // Growing with zeros fills both the alignment gap and any bss, so only sections with file
      // contents need the copy.
      module_.code.resize(size_t(end), 0);
      if (s.sh_type != SHT_NOBITS && s.sh_size != 0)
        std::memcpy(module_.code.data() + start, elf_.contents(i), s.sh_size);
    }
  }

  // Defined global symbols of the loaded sections become symbol entries.
  void collectGlobals() {
    for (uint32_t i = 1; i < symbols_.size(); ++i) {
      const Elf32_Sym& s = symbols_[i];
      if (!isGlobal(s)) continue;
      const std::string name = symbolName(i);
      if (name.empty()) refuse("global symbol #" + std::to_string(i) + " has no name");
      // Recorded before undefined symbols are skipped, so labels also keep clear of names that the
      // run-time is to supply.
      globalNames_.insert(name);
      if (s.st_shndx == SHN_UNDEF) continue;
      if (s.st_shndx == SHN_COMMON) refuse("common symbol " + name + " (compile with -fno-common)");
      if (s.st_shndx == SHN_ABS) refuse("absolute symbol " + name + " has no place in the code");
      if (s.st_shndx >= SHN_LORESERVE || s.st_shndx >= elf_.sectionCount())
        refuse("symbol " + name + " has an unsupported section index " + hex(s.st_shndx));
      if (!placed_[s.st_shndx]) continue; // never loaded; a reference to it is refused
      // A value equal to the size is accepted, since a symbol may mark the end of its section.
      if (s.st_value > elf_.section(s.st_shndx).sh_size)
        refuse("symbol " + name + " lies outside " + elf_.sectionName(s.st_shndx));
      module_.symbols.push_back({name, *placed_[s.st_shndx] + s.st_value});
    }
  }

  // The module name a relocation binds to: the symbol's own name for global
  // symbols (defined here or left to the run-time), otherwise a label entry.
  // collectGlobals has already refused globals outside the object's sections.
  std::string targetName(uint32_t index, const std::string& where) {
    const Elf32_Sym& s = symbols_[index];
    if (isGlobal(s)) {
      const std::string name = symbolName(index);
      // An undefined global passes with its name alone and gets no symbol entry here.
      if (s.st_shndx != SHN_UNDEF && !placed_[s.st_shndx])
        refuse(where + ": refers to " + name + ", which is not in a loaded section");
      return name;
    }
    const std::string what = describeSymbol(index);
    if (s.st_shndx == SHN_UNDEF || s.st_shndx >= SHN_LORESERVE || s.st_shndx >= elf_.sectionCount())
      refuse(where + ": refers to " + what + " outside the object's sections");
    if (!placed_[s.st_shndx])
      refuse(where + ": refers to " + what + " in " + elf_.sectionName(s.st_shndx) +
             ", which is not loaded");
    if (s.st_value > elf_.section(s.st_shndx).sh_size)
      refuse(where + ": " + what + " lies outside " + elf_.sectionName(s.st_shndx));
    // Only the symbol's own position goes into the label. For hidden[1] in the test fixture, a
    // reference through the section symbol is labelled at the section's start and the extra 4
    // stays in the code bytes.
    return label(*placed_[s.st_shndx] + s.st_value);
  }

  // One "_N" label per referenced code offset, N not clashing with any global name.
  std::string label(uint32_t offset) {
    // References to one offset share a label. The map stores an index into labels_, because a
    // pointer would dangle when the vector grows. In the fixture the global _1 is taken, so the
    // first label is _2.
    if (auto it = labelAt_.find(offset); it != labelAt_.end()) return labels_[it->second].name;
    std::string name;
    do
      name = "_" + std::to_string(nextLabel_++);
    while (globalNames_.count(name));
    labelAt_[offset] = labels_.size();
    labels_.push_back({name, offset});
    return name;
  }

  void convertRelocations(size_t rel) {
    const Elf32_Shdr& r = elf_.section(rel);
    if (r.sh_info == 0 || r.sh_info >= elf_.sectionCount())
      refuse(elf_.sectionName(rel) + ": bad target section index");
    const size_t target = r.sh_info;
    // This comes before the checks below so that relocation kinds they refuse do no harm in
    // sections that are dropped.
    if (!placed_[target]) return; // relocates something that is never loaded (debug info)
    const std::string section = elf_.sectionName(target);
    if (r.sh_type == SHT_RELA)
      refuse(elf_.sectionName(rel) + ": relocations with explicit addends are not supported");
    if (r.sh_link != symtab_) refuse(elf_.sectionName(rel) + ": uses another symbol table");
    if (elf_.section(target).sh_type == SHT_NOBITS)
      refuse(elf_.sectionName(rel) + ": relocates a section without contents");

    const uint32_t size = elf_.section(target).sh_size;
    for (const Elf32_Rel& e : elf_.table<Elf32_Rel>(rel)) {
      const uint32_t type = ELF32_R_TYPE(e.r_info), sym = ELF32_R_SYM(e.r_info);
      if (type == R_386_NONE) continue;
      const std::string where = section + "+" + hex(e.r_offset);
      // The size is tested first because size - 4 would wrap for a smaller section. With size 6
      // the last valid site is 2, covering bytes 2 to 5.
      if (size < 4 || e.r_offset > size - 4)
        refuse(where + ": relocation site outside the section");
      if (sym == 0 || sym >= symbols_.size()) refuse(where + ": relocation without a valid symbol");
      std::vector<ModuleEntry>* table = nullptr;
      // PLT32 is treated like PC32: with no procedure linkage table in the module, the call goes
      // directly to the symbol. Other types, such as GOT-based ones, are refused.
      if (type == R_386_32)
        table = &module_.absolute;
      else if (type == R_386_PC32 || type == R_386_PLT32)
        table = &module_.relative;
      else
        refuse(where + ": unsupported relocation type " + std::to_string(type) + " against " +
               describeSymbol(sym));
      // r_offset counts from the start of the target section, so a site at 6 in a section placed
      // at 0x40 is recorded as 0x46.
      table->push_back({targetName(sym, where), *placed_[target] + e.r_offset});
    }
  }

  const ElfObject& elf_;
  size_t symtab_ = 0, strtab_ = 0;
  std::vector<Elf32_Sym> symbols_;
  std::vector<std::optional<uint32_t>> placed_; // code offset of each loaded section
  std::set<std::string> globalNames_;
  std::vector<ModuleEntry> labels_;
  std::map<uint32_t, size_t> labelAt_;
  uint32_t nextLabel_ = 1;
  ProgramModule module_;
};

std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing flushes buffered data, so the stream is tested afterwards to catch errors that show
  // only then. On failure the path is removed, so no partial module stays behind.
  out.close();
  if (out) return true;
  std::remove(path.c_str());
  return false;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tvmodc <input.o> <output.tvm>\n");
    return 1;
  }
  const std::string input = argv[1], output = argv[2];
  auto bytes = readFile(input);
  if (!bytes) {
    std::fprintf(stderr, "tvmodc: cannot read %s\n", input.c_str());
    return 1;
  }
  std::vector<uint8_t> module;
  try {
    const ElfObject elf(std::move(*bytes));
    module = serialize(Converter(elf).module());
  } catch (const Refusal& r) {
    std::fprintf(stderr, "tvmodc: %s: %s\n", input.c_str(), r.message.c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    // A small object can still ask for a large block, because a bss section only states its size.
    std::fprintf(stderr, "tvmodc: %s: not enough memory for its code block\n", input.c_str());
    return 1;
  }
  if (!writeFile(output, module)) {
    std::fprintf(stderr, "tvmodc: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
