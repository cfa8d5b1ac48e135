// Our reader of DirectX .x files, in place of the system's DirectX File
// library: templates are registered (the standard retained-mode set, and any a
// file declares), then a file's data objects come out with their template
// identifier, name, data block and children (data objects, and references
// resolved to the objects they name). Text and binary files with 32- or 64-bit
// floats are read, compressed ones too (content3d/loaders/x_file_mszip.h). Any syntax
// error, unknown member type, truncation or damaged compressed block refuses
// the whole file, so a loader sees either a complete object tree or nothing. Objects of templates the reader does not
// know are passed over whole.
//
// A data block has the layout the loaders index: DWORDs and FLOATs as 32-bit
// values, WORDs 16-bit, DOUBLEs 64-bit, CHARs 8-bit, arrays and nested
// templates in place, and a string as a 32-bit index into the block's string list.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine3d/geom/geom_vector.h"
#include "content3d/loaders/x_file_tokens.h"

struct XDataBlock {
  std::vector<uint8_t> bytes;
  std::vector<std::string> strings;
};

// Reads a data block front to back; every read is checked against its end,
// and a read past it yields 0 (or "", or none) and clears ok() for good.
// Inline: loaders read blocks a value at a time.
class XDataCursor {
public:
  explicit XDataCursor(const XDataBlock& block)
      : at_(block.bytes.data()), left_(block.bytes.size()), strings_(block.strings) {}
  uint32_t u32() {
    uint32_t v = 0;
    if (const uint8_t* p = take(4)) std::memcpy(&v, p, 4);
    return v;
  }
  float f32() {
    float v = 0;
    if (const uint8_t* p = take(4)) std::memcpy(&v, p, 4);
    return v;
  }
  Vector vector3() {
    const float x = f32(), y = f32(), z = f32();
    return {x, y, z};
  }
  std::string str();
  // The next n bytes in place, the cursor moved past them; none, failing,
  // when fewer remain.
  const uint8_t* take(uint64_t n) {
    if (!has(n)) {
      ok_ = false;
      left_ = 0;
      return nullptr;
    }
    const uint8_t* p = at_;
    at_ += n;
    left_ -= size_t(n);
    return p;
  }
  // Whether n more bytes remain (false, without failing, when not).
  bool has(uint64_t n) const { return ok_ && n <= left_; }
  bool ok() const { return ok_; }

private:
  const uint8_t* at_;
  size_t left_;
  bool ok_ = true;
  const std::vector<std::string>& strings_;
};

struct XTemplate;

struct XTemplateMember {
  bool primitive = true;
  XPrimitive type{};
  std::string typeName; // a template, when not primitive
  std::string name;
  // Array dimensions: a fixed size, or the name of an earlier member holding it.
  struct Dimension {
    uint32_t size = 0;
    std::string member;
    // The last earlier scalar primitive member of that name; -1 for none.
    int memberIndex = -1;
  };
  std::vector<Dimension> dimensions;
  // The member's template once a read has found it (templates are never
  // replaced, so a found one stays right).
  mutable const XTemplate* resolved = nullptr;
};

struct XTemplate {
  std::string name;
  XGuid guid;
  std::vector<XTemplateMember> members;
};

class XFileObject;

// A child of a data object: a data object of its own, or a reference by name.
struct XFileChild {
  std::unique_ptr<XFileObject> data;
  std::string referenceName;
  const XFileObject* target = nullptr; // the referenced object; none when nothing has the name

  bool isReference() const { return !data; }
  // The data child, or what a reference resolves to (none when unresolved).
  const XFileObject* object() const { return data ? data.get() : target; }
};

class XFileObject {
public:
  const XGuid& type() const { return tmpl_->guid; }
  const std::string& templateName() const { return tmpl_->name; }
  const std::string& name() const { return name_; }
  const XDataBlock& data() const { return data_; }
  const std::vector<XFileChild>& children() const { return children_; }

private:
  friend class XFileParser;
  const XTemplate* tmpl_ = nullptr;
  std::string name_;
  XDataBlock data_;
  std::vector<XFileChild> children_;
};

class XFileReader {
public:
  XFileReader();
  ~XFileReader();
  XFileReader(const XFileReader&) = delete;
  XFileReader& operator=(const XFileReader&) = delete;

  // Templates from a file image of their own (a header and template
  // definitions only); false when it does not parse.
  bool registerTemplates(std::string_view image);
  // The standard retained-mode templates (Mesh, Frame, Material, AnimationSet...);
  // first, before any of the file's own, as a loader registers them.
  bool registerStandardTemplates();

  // Reads a whole file (a path as the system opens it) or an image in memory;
  // false, with no objects, when it cannot be read or does not parse.
  bool open(const std::string& path);
  bool parse(std::string_view image);

  // The top-level data objects in file order.
  const std::vector<std::unique_ptr<XFileObject>>& objects() const { return objects_; }

  // Numbers are read straight from the text or list by default, and counted
  // lists (MeshFace) as two runs; off, every value goes through a token and
  // every instance through its members: the general path, which the direct
  // one matches to the bit (the reader's tests compare the two).
  void setDirectValues(bool on) { directValues_ = on; }

private:
  friend class XFileParser;
  // By upper-cased name. The standard set is parsed once and shared by every
  // reader that starts from it; its members are resolved among themselves.
  std::map<std::string, std::shared_ptr<const XTemplate>> templates_;
  std::vector<std::unique_ptr<XFileObject>> objects_;
  bool directValues_ = true;
};
