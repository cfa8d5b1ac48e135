// The .x file reader: header, template definitions, data objects laid out by
// their templates, child objects and references, for both spellings.
#include "content3d/loaders/x_file_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "content3d/loaders/file_bytes.h"
#include "content3d/loaders/x_file_mszip.h"


namespace {

// A real written where an integer member stands, truncated toward zero and
// held to the range of 64-bit integers (NaN gives 0).
int64_t wholePart(double real) {
  if (std::isnan(real)) return 0;
  if (real >= 9223372036854775807.0) return INT64_MAX;
  if (real <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(real);
}

// Nesting past these depths refuses the file rather than the stack.
constexpr int kMaxObjectDepth = 256;
constexpr int kMaxTemplateDepth = 32;

void upper(std::string_view s, std::string& u) {
  u.assign(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

// "xof " + version 0302 or 0303 + "txt " or "bin ", or compressed "tzip" or
// "bzip", + float width "0032" or "0064".
bool readHeader(std::string_view image, bool& binary, bool& compressed, bool& doubles) {
  if (image.size() < 16 || image.compare(0, 4, "xof ") != 0) return false;
  if (image.compare(4, 4, "0302") != 0 && image.compare(4, 4, "0303") != 0) return false;
  const std::string_view format = image.substr(8, 4);
  binary = format == "bin " || format == "bzip";
  compressed = format == "tzip" || format == "bzip";
  if (!binary && !compressed && format != "txt ") return false;
  if (image.compare(12, 4, "0032") == 0) doubles = false;
  else if (image.compare(12, 4, "0064") == 0) doubles = true;
  else return false;
  return true;
}

// The part of a file after its header that the tokenizer reads: in place, or
// inflated into storage when the file is compressed. False when the header
// is not an .x header or the compressed body does not inflate.
bool readBody(std::string_view image, std::string& storage, std::string_view& body, bool& binary,
              bool& doubles) {
  bool compressed;
  if (!readHeader(image, binary, compressed, doubles)) return false;
  body = image.substr(16);
  if (!compressed) return true;
  if (!inflateXFileBody(body, storage)) return false;
  body = storage;
  return true;
}

// The standard retained-mode templates, in the text spelling.
const char kStandardTemplates[] = R"(xof 0302txt 0032
template Header { <3D82AB43-62DA-11CF-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
template Vector { <3D82AB5E-62DA-11CF-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <F6F23F44-7686-11CF-8F52-0040333594A3> FLOAT u; FLOAT v; }
template Matrix4x4 { <F6F23F45-7686-11CF-8F52-0040333594A3> array FLOAT matrix[16]; }
template ColorRGBA { <35FF44E0-6C7C-11CF-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <D3E16E81-7835-11CF-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <1630B820-7842-11CF-8F52-0040333594A3> DWORD index; ColorRGBA indexColor; }
template Boolean { <4885AE61-78E8-11CF-8F52-0040333594A3> WORD truefalse; }
template Boolean2d { <4885AE63-78E8-11CF-8F52-0040333594A3> Boolean u; Boolean v; }
template MaterialWrap { <4885AE60-78E8-11CF-8F52-0040333594A3> Boolean u; Boolean v; }
template TextureFilename { <A42790E1-7810-11CF-8F52-0040333594A3> STRING filename; }
template Material { <3D82AB4D-62DA-11CF-AB39-0020AF71E433>
  ColorRGBA faceColor; FLOAT power; ColorRGB specularColor; ColorRGB emissiveColor; [...] }
template MeshFace { <3D82AB5F-62DA-11CF-AB39-0020AF71E433>
  DWORD nFaceVertexIndices; array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshFaceWraps { <4885AE62-78E8-11CF-8F52-0040333594A3>
  DWORD nFaceWrapValues; array Boolean2d faceWrapValues[nFaceWrapValues]; }
template MeshTextureCoords { <F6F23F40-7686-11CF-8F52-0040333594A3>
  DWORD nTextureCoords; array Coords2d textureCoords[nTextureCoords]; }
template MeshMaterialList { <F6F23F42-7686-11CF-8F52-0040333594A3>
  DWORD nMaterials; DWORD nFaceIndexes; array DWORD faceIndexes[nFaceIndexes]; [Material] }
template MeshNormals { <F6F23F43-7686-11CF-8F52-0040333594A3>
  DWORD nNormals; array Vector normals[nNormals]; DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { <1630B821-7842-11CF-8F52-0040333594A3>
  DWORD nVertexColors; array IndexedColor vertexColors[nVertexColors]; }
template Mesh { <3D82AB44-62DA-11CF-AB39-0020AF71E433>
  DWORD nVertices; array Vector vertices[nVertices]; DWORD nFaces; array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { <F6F23F41-7686-11CF-8F52-0040333594A3> Matrix4x4 frameMatrix; }
template Frame { <3D82AB46-62DA-11CF-AB39-0020AF71E433> [...] }
template FloatKeys { <10DD46A9-775B-11CF-8F52-0040333594A3> DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { <F406B180-7B3B-11CF-8F52-0040333594A3> DWORD time; FloatKeys tfkeys; }
template AnimationKey { <10DD46A8-775B-11CF-8F52-0040333594A3>
  DWORD keyType; DWORD nKeys; array TimedFloatKeys keys[nKeys]; }
template AnimationOptions { <E2BF56C0-840F-11CF-8F52-0040333594A3> DWORD openclosed; DWORD positionquality; }
template Animation { <3D82AB4F-62DA-11CF-AB39-0020AF71E433> [...] }
template AnimationSet { <3D82AB50-62DA-11CF-AB39-0020AF71E433> [Animation] }
template InlineData { <3A23EEA0-94B1-11D0-AB39-0020AF71E433> [BINARY] }
template Url { <3A23EEA1-94B1-11D0-AB39-0020AF71E433> DWORD nUrls; array STRING urls[nUrls]; }
template ProgressiveMesh { <8A63C360-997D-11D0-941C-0080C80CFA7B> [Url, InlineData] }
template Guid { <A42790E0-7810-11CF-8F52-0040333594A3> DWORD data1; WORD data2; WORD data3; array UCHAR data4[8]; }
template StringProperty { <7F0F21E0-BFE1-11D1-82C0-00A0C9697271> STRING key; STRING value; }
template PropertyBag { <7F0F21E1-BFE1-11D1-82C0-00A0C9697271> [StringProperty] }
template ExternalVisual { <98116AA0-BDBA-11D1-82C0-00A0C9697271> Guid guidExternalVisual; [...] }
template RightHanded { <7F5D5EA0-D53A-11D1-82C0-00A0C9697271> DWORD bRightHanded; }
)";

} // namespace

// ---- Data cursor ----

std::string XDataCursor::str() {
  const uint32_t index = u32();
  if (!ok()) return {};
  if (index >= strings_.size()) {
    ok_ = false;
    left_ = 0;
    return {};
  }
  return strings_[index];
}

// ---- Parser ----

class XFileParser {
public:
  XFileParser(XFileReader& reader, std::string_view body, bool binary, bool doubles)
      : reader_(reader), tokens_(body, binary, doubles), binary_(binary) {}

  // Templates and top-level objects up to the end; false at the first fault.
  bool run(std::vector<std::unique_ptr<XFileObject>>& objects) {
    for (;;) {
      if (cur().kind == XToken::End) return true;
      if (cur().isPunct(';') || cur().isPunct(',')) {
        advance();
      } else if (cur().kind == XToken::Template) {
        if (!parseTemplate()) return false;
      } else if (nameLike()) {
        std::unique_ptr<XFileObject> object;
        if (!parseObject(object, 0)) return false;
        if (object) objects.push_back(std::move(object));
      } else {
        return false;
      }
    }
  }

  // Points every reference at the first object of its name in file order;
  // a name that no object has leaves the reference unresolved.
  static void resolveReferences(std::vector<std::unique_ptr<XFileObject>>& objects) {
    std::map<std::string, const XFileObject*> names;
    for (const auto& o : objects) indexNames(*o, names);
    for (const auto& o : objects) resolve(*o, names);
  }

private:
  static void indexNames(const XFileObject& o, std::map<std::string, const XFileObject*>& names) {
    if (!o.name_.empty()) names.emplace(o.name_, &o);
    for (const XFileChild& c : o.children_)
      if (c.data) indexNames(*c.data, names);
  }

  static void resolve(XFileObject& o, const std::map<std::string, const XFileObject*>& names) {
    for (XFileChild& c : o.children_) {
      if (c.data) resolve(*c.data, names);
      else if (auto it = names.find(c.referenceName); it != names.end()) c.target = it->second;
    }
  }

  // The current token is read when first looked at, so that values can be
  // read past it without tokens (readValue).
  void advance() { pending_ = true; }
  const XToken& cur() {
    if (pending_) {
      cur_ = tokens_.next();
      pending_ = false;
    }
    return cur_;
  }
  bool nameLike() {
    return cur().kind == XToken::Name || ((cur().kind == XToken::Type || cur().kind == XToken::Array) &&
                                         !cur().text.empty());
  }
  // An object name may also be spelled like a number in a text file.
  bool objectNameLike() { return nameLike() || (cur().isNumber() && !cur().text.empty()); }
  bool expect(char c) {
    if (!cur().isPunct(c)) return false;
    advance();
    return true;
  }

  const XTemplate* findTemplate(std::string_view name) {
    upper(name, key_);
    auto it = reader_.templates_.find(key_);
    return it == reader_.templates_.end() ? nullptr : it->second.get();
  }

  const XTemplate* memberTemplate(const XTemplateMember& m) {
    if (!m.resolved) m.resolved = findTemplate(m.typeName);
    return m.resolved;
  }

  bool parseTemplate() {
    advance();
    if (!nameLike()) return false;
    auto t = std::make_unique<XTemplate>();
    t->name = std::string(cur().text);
    advance();
    if (!expect('{')) return false;
    if (cur().kind == XToken::Guid) {
      t->guid = cur().guid;
      advance();
    }
    for (;;) {
      if (cur().isPunct('}')) {
        advance();
        break;
      }
      if (cur().isPunct('[')) { // which children the template allows: not enforced
        while (!cur().isPunct(']')) {
          if (cur().kind == XToken::End || cur().kind == XToken::Error) return false;
          advance();
        }
        advance();
        continue;
      }
      XTemplateMember m;
      const bool array = cur().kind == XToken::Array;
      if (array) advance();
      if (cur().kind == XToken::Type) {
        m.type = cur().type;
      } else if (cur().kind == XToken::Name) {
        m.primitive = false;
        m.typeName = std::string(cur().text);
      } else {
        return false;
      }
      advance();
      if (!nameLike()) return false;
      m.name = std::string(cur().text);
      advance();
      while (array && cur().isPunct('[')) {
        advance();
        XTemplateMember::Dimension d;
        if (cur().kind == XToken::Integer && cur().integer >= 0 && cur().integer <= UINT32_MAX) d.size = uint32_t(cur().integer);
        else if (nameLike()) d.member = std::string(cur().text);
        else return false;
        if (!d.member.empty())
          for (int j = int(t->members.size()) - 1; j >= 0 && d.memberIndex < 0; --j) {
            const XTemplateMember& earlier = t->members[size_t(j)];
            if (earlier.primitive && earlier.dimensions.empty() && earlier.name == d.member) d.memberIndex = j;
          }
        advance();
        if (!expect(']')) return false;
        m.dimensions.push_back(std::move(d));
      }
      if (array && m.dimensions.empty()) return false;
      if (!expect(';')) return false;
      t->members.push_back(std::move(m));
    }
    // The first definition of a name stands: the registered standard set wins
    // over copies that files carry.
    upper(t->name, key_);
    reader_.templates_.emplace(key_, std::move(t));
    takesValues_.clear(); // a member's template may have just become known
    return true;
  }

  // Whether an instance of t takes at least one value, so an array of them
  // cannot be walked through without reading. Answers are kept (a template
  // met again within itself takes nothing through that member), so nesting
  // costs each template one look. Past the nesting limit the answer is yes:
  // reading then refuses the object.
  bool takesValues(const XTemplate& t, int depth = 0) {
    if (depth > kMaxTemplateDepth) return true;
    auto [it, fresh] = takesValues_.emplace(&t, false);
    if (!fresh) return it->second;
    bool any = false;
    for (const XTemplateMember& m : t.members) {
      bool nonEmpty = true;
      for (const auto& d : m.dimensions)
        if (d.member.empty() && d.size == 0) nonEmpty = false;
      if (!nonEmpty) continue;
      const XTemplate* sub = m.primitive ? nullptr : memberTemplate(m);
      if (m.primitive || (sub && takesValues(*sub, depth + 1))) {
        any = true;
        break;
      }
    }
    takesValues_[&t] = any;
    return any;
  }

  // The next value token, past the separators between values.
  const XToken& nextValue() {
    while (cur().isPunct(',') || cur().isPunct(';')) advance();
    return cur_;
  }

  // Bytes a value of the type takes in a block; 0 for VOID, which has none.
  static size_t valueSize(XPrimitive type) {
    switch (type) {
    case XPrimitive::Double: return 8;
    case XPrimitive::Word:
    case XPrimitive::Sword: return 2;
    case XPrimitive::Char:
    case XPrimitive::Uchar: return 1;
    case XPrimitive::Void: return 0;
    default: return 4;
    }
  }

  // A number stored at out as a value of the type (not a string); the value
  // of an integer type, 0 for the others.
  static uint64_t putNumber(XPrimitive type, const XNumber& v, uint8_t* out) {
    if (type == XPrimitive::Float) {
      const auto f = float(v.real);
      std::memcpy(out, &f, 4);
      return 0;
    }
    if (type == XPrimitive::Double) {
      std::memcpy(out, &v.real, 8);
      return 0;
    }
    const int64_t i = v.isInteger ? v.integer : wholePart(v.real);
    // Little-endian: the low bytes first.
    if (const size_t size = valueSize(type); size == 4) {
      const auto u = uint32_t(i);
      std::memcpy(out, &u, 4);
    } else if (size == 2) {
      const auto u = uint16_t(i);
      std::memcpy(out, &u, 2);
    } else {
      *out = uint8_t(i);
    }
    return uint64_t(i);
  }

  // The next value stored at out as a value of the type (valueSize(type)
  // bytes, which the caller has made room for); false when the file has no
  // value of that type there. Numbers the tokenizer reads directly take no
  // token; every other value is the token the general path reads.
  bool readValue(XPrimitive type, uint8_t* out, XDataBlock& block, uint64_t& integer) {
    integer = 0;
    if (type == XPrimitive::String || type == XPrimitive::Unicode) {
      const XToken& v = nextValue();
      if (v.kind != XToken::String) return false;
      const auto index = uint32_t(block.strings.size());
      block.strings.emplace_back(v.text);
      std::memcpy(out, &index, 4);
      advance();
      return true;
    }
    if (type == XPrimitive::Void) return false;
    XNumber n;
    if (pending_ && reader_.directValues_ && tokens_.nextNumber(n)) {
      integer = putNumber(type, n, out);
      return true;
    }
    const XToken& v = nextValue();
    if (!v.isNumber()) return false;
    n.isInteger = v.kind == XToken::Integer;
    n.integer = v.integer;
    n.real = v.real;
    integer = putNumber(type, n, out);
    advance();
    return true;
  }

  // n more bytes at the end of the block, in use from now on; n is bounded by
  // what the file holds.
  uint8_t* room(XDataBlock& block, size_t n) {
    const size_t at = used_;
    used_ += n;
    if (block.bytes.size() < used_) block.bytes.resize(std::max(used_, 2 * block.bytes.size()));
    return block.bytes.data() + at;
  }

  // n instances of a counted list: an integer count and that many values.
  // In a binary integer list that holds the whole of an instance of DWORDs
  // (a MeshFace), its bytes are the list's own and are copied as they stand.
  bool readCountedRuns(uint64_t n, XPrimitive countType, XPrimitive type, XDataBlock& block) {
    const bool raw = binary_ && countType == XPrimitive::Dword && type == XPrimitive::Dword;
    for (uint64_t i = 0; i < n; ++i) {
      size_t available = 0;
      const uint8_t* list = raw && pending_ ? tokens_.listIntegers(available) : nullptr;
      if (list) {
        uint32_t length;
        std::memcpy(&length, list, 4);
        if (uint64_t(length) < available) {
          const size_t bytes = (size_t(length) + 1) * 4;
          std::memcpy(room(block, bytes), list, bytes);
          tokens_.skipListValues(size_t(length) + 1);
          continue;
        }
      }
      uint64_t length;
      if (!readRun(countType, 1, block, &length) || length > UINT32_MAX || !readRun(type, length, block)) return false;
    }
    return true;
  }

  // count values of one type appended to the block, written in place; in a
  // binary list the values are copied in one piece where the layout is
  // theirs. last, when given, receives a single value's integer. The block
  // grows as a vector does, its bytes in use counted by used_ (parseObject
  // trims it to them).
  bool readRun(XPrimitive type, uint64_t count, XDataBlock& block, uint64_t* last = nullptr) {
    if (count == 0) return true;
    const size_t size = valueSize(type);
    // Each value still to come takes at least one byte of the file, so a
    // count past those cannot be met (and reserves nothing).
    if (size == 0 || count > tokens_.remaining() + (pending_ ? 0 : 1)) return false;
    if (count > (SIZE_MAX - used_) / size) return false;
    uint8_t* out = room(block, size_t(count) * size);
    const bool floats = type == XPrimitive::Float;
    const bool raw = binary_ && !last && (floats || type == XPrimitive::Dword || type == XPrimitive::Sdword);
    // Text numbers come a batch at a time; binary ones one at a time between
    // the bulk copies above.
    const bool batch = !binary_ && reader_.directValues_ && type != XPrimitive::String && type != XPrimitive::Unicode;
    uint64_t value = 0;
    for (size_t i = 0; i < count;) {
      if (raw && pending_) {
        i += tokens_.takeListValues(floats, size_t(count) - i, out + i * size);
        if (i == count) break;
      }
      if (batch && pending_) {
        XNumber numbers[64];
        size_t got;
        do {
          got = tokens_.nextNumbers(numbers, std::min(size_t(count) - i, std::size(numbers)));
          if (floats) {
            for (size_t k = 0; k < got; ++k, ++i) {
              const auto f = float(numbers[k].real);
              std::memcpy(out + i * 4, &f, 4);
            }
          } else {
            for (size_t k = 0; k < got; ++k, ++i) value = putNumber(type, numbers[k], out + i * size);
          }
        } while (got == std::size(numbers) && i < count);
        if (i == count) break;
      }
      if (!readValue(type, out + i * size, block, value)) return false;
      ++i;
    }
    if (last) *last = value;
    return true;
  }

  // The 4-byte primitive type every member of t has, when each is a scalar
  // of that one type that lays out as a run (FLOAT, DWORD or SDWORD).
  static bool flatRun(const XTemplate& t, XPrimitive& type) {
    if (t.members.empty()) return false;
    type = t.members[0].type;
    if (type != XPrimitive::Float && type != XPrimitive::Dword && type != XPrimitive::Sdword) return false;
    for (const XTemplateMember& m : t.members)
      if (!m.primitive || !m.dimensions.empty() || m.type != type) return false;
    return true;
  }

  // Whether t is an integer count and an array of that many values, as
  // MeshFace is: its instances then read as two runs each, as readMembers
  // would read them.
  static bool countedRun(const XTemplate& t, XPrimitive& countType, XPrimitive& type) {
    if (t.members.size() != 2) return false;
    const XTemplateMember& count = t.members[0];
    const XTemplateMember& values = t.members[1];
    countType = count.type;
    type = values.type;
    const bool integer = countType == XPrimitive::Dword || countType == XPrimitive::Sdword ||
                         countType == XPrimitive::Word || countType == XPrimitive::Sword ||
                         countType == XPrimitive::Char || countType == XPrimitive::Uchar;
    return count.primitive && count.dimensions.empty() && integer && values.primitive &&
           values.dimensions.size() == 1 && values.dimensions[0].memberIndex == 0 && valueSize(type) > 0;
  }

  bool readMembers(const XTemplate& t, XDataBlock& block, int depth) {
    if (depth > kMaxTemplateDepth) return false;
    // The values of the scalar members read so far, by member index.
    constexpr size_t kInline = 16;
    uint64_t inlineValues[kInline];
    std::vector<uint64_t> heapValues;
    uint64_t* values = inlineValues;
    if (t.members.size() > kInline) {
      heapValues.resize(t.members.size());
      values = heapValues.data();
    }
    for (size_t index = 0; index < t.members.size(); ++index) {
      const XTemplateMember& m = t.members[index];
      uint64_t n = 1;
      for (const auto& d : m.dimensions) {
        uint64_t size = d.size;
        if (!d.member.empty()) {
          if (d.memberIndex < 0) return false;
          size = values[d.memberIndex];
        }
        n *= size;
        if (n > UINT32_MAX) return false;
      }
      if (!m.primitive) {
        const XTemplate* sub = memberTemplate(m);
        if (!sub) return false;
        if (!takesValues(*sub, depth + 1)) continue;
        XPrimitive runType, countType;
        if (depth + 1 <= kMaxTemplateDepth && flatRun(*sub, runType)) {
          if (!readRun(runType, n * sub->members.size(), block)) return false;
          continue;
        }
        if (reader_.directValues_ && depth + 1 <= kMaxTemplateDepth && countedRun(*sub, countType, runType)) {
          if (!readCountedRuns(n, countType, runType, block)) return false;
          continue;
        }
        for (uint64_t i = 0; i < n; ++i)
          if (!readMembers(*sub, block, depth + 1)) return false;
        continue;
      }
      if (!m.dimensions.empty()) {
        if (!readRun(m.type, n, block)) return false;
        continue;
      }
      if (!readRun(m.type, 1, block, &values[index])) return false;
    }
    return true;
  }

  // Skips the body of an object whose template is unknown, braces balanced.
  bool skipBody() {
    for (int depth = 1; depth > 0;) {
      if (cur().kind == XToken::End || cur().kind == XToken::Error) return false;
      if (cur().isPunct('{')) ++depth;
      else if (cur().isPunct('}')) --depth;
      advance();
    }
    return true;
  }

  // A data object at cur_ (its template name); out stays empty for an object
  // of an unknown template, which is passed over.
  bool parseObject(std::unique_ptr<XFileObject>& out, int depth) {
    if (depth > kMaxObjectDepth) return false;
    const XTemplate* t = findTemplate(cur().text);
    advance();
    std::string name;
    if (!cur().isPunct('{')) {
      if (!objectNameLike()) return false;
      name = std::string(cur().text);
      advance();
    }
    if (!expect('{')) return false;
    if (cur().kind == XToken::Guid) advance();
    if (!t) return skipBody();

    auto object = std::make_unique<XFileObject>();
    object->tmpl_ = t;
    object->name_ = std::move(name);
    used_ = 0;
    if (!readMembers(*t, object->data_, 0)) return false;
    object->data_.bytes.resize(used_);
    for (;;) {
      if (cur().isPunct(',') || cur().isPunct(';')) {
        advance();
      } else if (cur().isPunct('}')) {
        advance();
        break;
      } else if (cur().isPunct('{')) { // { name }, { name <guid> } or { <guid> }
        advance();
        XFileChild child;
        if (objectNameLike()) {
          child.referenceName = std::string(cur().text);
          advance();
        }
        if (cur().kind == XToken::Guid) advance();
        if (!expect('}')) return false;
        object->children_.push_back(std::move(child));
      } else if (nameLike()) {
        XFileChild child;
        if (!parseObject(child.data, depth + 1)) return false;
        if (child.data) object->children_.push_back(std::move(child));
      } else {
        return false;
      }
    }
    out = std::move(object);
    return true;
  }

  XFileReader& reader_;
  XTokenizer tokens_;
  const bool binary_;
  size_t used_ = 0; // bytes in use of the block being read
  XToken cur_;
  bool pending_ = true;
  std::map<const XTemplate*, bool> takesValues_;
  std::string key_; // an upper-cased template name being looked up
};

// ---- Reader ----

XFileReader::XFileReader() = default;
XFileReader::~XFileReader() = default;

bool XFileReader::registerTemplates(std::string_view image) {
  std::string storage;
  std::string_view body;
  bool binary, doubles;
  if (!readBody(image, storage, body, binary, doubles)) return false;
  std::vector<std::unique_ptr<XFileObject>> objects;
  XFileParser parser(*this, body, binary, doubles);
  return parser.run(objects) && objects.empty();
}

bool XFileReader::registerStandardTemplates() {
  // After templates of its own a reader parses the set itself, so that its
  // members resolve as the first definitions of their names say.
  if (!templates_.empty()) return registerTemplates(kStandardTemplates);
  static const auto standard = [] {
    XFileReader reader;
    bool ok = reader.registerTemplates(kStandardTemplates);
    std::string key;
    for (const auto& entry : reader.templates_)
      for (const XTemplateMember& m : entry.second->members) {
        if (m.primitive) continue;
        upper(m.typeName, key);
        auto it = reader.templates_.find(key);
        ok = ok && it != reader.templates_.end(); // a shared member is never resolved by a reader
        if (ok) m.resolved = it->second.get();
      }
    return std::pair(ok, std::move(reader.templates_));
  }();
  templates_ = standard.second;
  return standard.first;
}

bool XFileReader::open(const std::string& path) {
  objects_.clear();
  std::vector<uint8_t> bytes;
  if (!readFileBytes(path, bytes)) return false;
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool XFileReader::parse(std::string_view image) {
  objects_.clear();
  std::string storage;
  std::string_view body;
  bool binary, doubles;
  if (!readBody(image, storage, body, binary, doubles)) return false;
  XFileParser parser(*this, body, binary, doubles);
  std::vector<std::unique_ptr<XFileObject>> objects;
  if (!parser.run(objects)) return false;
  XFileParser::resolveReferences(objects);
  objects_ = std::move(objects);
  return true;
}
