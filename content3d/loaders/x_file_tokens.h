// The two spellings of an .x file, text and binary, read as one stream of
// tokens, so a single parser serves both. Binary integer and float lists come
// out one value at a time. A tokenizer that meets bytes it cannot read gives
// an error token; every length in a binary file is checked against its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct XGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};

  // "3D82AB44-62DA-11CF-AB39-0020AF71E433", without angle brackets; false when malformed.
  static bool parse(std::string_view text, XGuid& out);
  bool operator==(const XGuid&) const = default;
};

// Member types of templates.
enum class XPrimitive : uint8_t { Word, Dword, Float, Double, Char, Uchar, Sword, Sdword, String, Unicode, Void };

struct XToken {
  enum Kind : uint8_t { End, Error, Name, String, Integer, Float, Guid, Punct, Template, Array, Type };
  Kind kind = End;
  char punct = 0;     // Punct: one of { } ( ) [ ] < > . , ;
  XPrimitive type{};  // Type
  int64_t integer = 0;
  double real = 0;
  XGuid guid;
  // Name, String; the spelling of a text keyword or number. A view into the
  // tokenizer's body, valid while that body lives.
  std::string_view text;

  bool isPunct(char c) const { return kind == Punct && punct == c; }
  bool isNumber() const { return kind == Integer || kind == Float; }
};

// A number as a token would carry it: an integer (its value also as a real)
// or a real (integer 0). Left unset until read into, so that batches of them
// cost nothing to make.
struct XNumber {
  bool isInteger;
  int64_t integer;
  double real;
};

class XTokenizer {
public:
  // The bytes after the 16-byte header; binary files give the float width.
  XTokenizer(std::string_view body, bool binary, bool doubles)
      : data_(body), binary_(binary), doubles_(doubles) {}
  XToken next();
  // The next number, past the separators and comments before it, without a
  // token: a plain decimal of the text spelling, or a value of a binary list.
  // False, with nothing but those separators consumed, when the next token is
  // anything else (next() then gives it, the same token it gave before).
  bool nextNumber(XNumber& out) { return binary_ ? nextListNumber(out) : nextTextNumber(out); }
  // Up to max numbers as nextNumber gives them; how many.
  size_t nextNumbers(XNumber* out, size_t max);
  // In a binary list of 32-bit values of the kind asked for (floats, or
  // integers), up to max of the values still to come copied to out as their
  // raw little-endian bytes, as if each had been a token; the number taken.
  size_t takeListValues(bool floats, size_t max, uint8_t* out);
  // The values still to come of a binary integer list, in place (their
  // count in available; none outside such a list); skipListValues(n) then
  // takes n of them, n at most that count.
  const uint8_t* listIntegers(size_t& available) const {
    available = binary_ && !listFloats_ ? std::min(size_t(listLeft_), (data_.size() - pos_) / 4) : 0;
    return available ? reinterpret_cast<const uint8_t*>(data_.data() + pos_) : nullptr;
  }
  void skipListValues(size_t n) {
    pos_ += n * 4;
    listLeft_ -= uint32_t(n);
  }
  // Bytes not yet read: each value still to come takes at least one.
  size_t remaining() const { return data_.size() - pos_; }

private:
  XToken nextText();
  XToken nextBinary();
  bool nextTextNumber(XNumber& out);
  bool nextListNumber(XNumber& out);
  bool skipTextSeparators();
  bool readU16(uint16_t& v);
  bool readU32(uint32_t& v);
  bool readBytes(size_t n, std::string_view& out);

  std::string_view data_;
  size_t pos_ = 0;
  bool binary_, doubles_;
  // A binary list being handed out value by value.
  uint32_t listLeft_ = 0;
  bool listFloats_ = false;
};
