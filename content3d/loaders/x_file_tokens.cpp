// Tokens of .x files: the text spelling (words, numbers, quoted strings, GUIDs
// in angle brackets, comments after "#" or "//") and the binary one (16-bit
// token codes, counted names and strings, integer and float lists).
#include "content3d/loaders/x_file_tokens.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parseHex(std::string_view s, uint64_t& out) {
  out = 0;
  for (char c : s) {
    const int d = hexDigit(c);
    if (d < 0) return false;
    out = out << 4 | uint64_t(d);
  }
  return true;
}

bool sameWord(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

// Template member type keywords of the text spelling.
struct TypeWord {
  const char* word;
  XPrimitive type;
};
constexpr TypeWord kTypeWords[] = {
    {"WORD", XPrimitive::Word},     {"DWORD", XPrimitive::Dword},   {"FLOAT", XPrimitive::Float},
    {"DOUBLE", XPrimitive::Double}, {"CHAR", XPrimitive::Char},     {"UCHAR", XPrimitive::Uchar},
    {"BYTE", XPrimitive::Uchar},    {"SWORD", XPrimitive::Sword},   {"SDWORD", XPrimitive::Sdword},
    {"STRING", XPrimitive::String}, {"CSTRING", XPrimitive::String}, {"LPSTR", XPrimitive::String},
    {"UNICODE", XPrimitive::Unicode}, {"VOID", XPrimitive::Void},
};

// Character classes of the text spelling, looked up once a byte.
enum : uint8_t { kSpace = 1, kDelimiter = 2, kPunct = 4 };

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> c{};
  for (unsigned char ch : std::string_view(" \t\r\n\f\v")) c[ch] |= kSpace | kDelimiter;
  for (unsigned char ch : std::string_view("{}()[]<>,;\"#")) c[ch] |= kDelimiter;
  for (unsigned char ch : std::string_view("{}()[],;")) c[ch] |= kPunct;
  return c;
}
constexpr std::array<uint8_t, 256> kClasses = makeClasses();

uint8_t classOf(char c) { return kClasses[uint8_t(c)]; }

// Plain decimal numbers, the bulk of a text file, without the general
// parser: [-]digits[.digits][e[+-]digits] whose digits fit 53 bits and whose
// power of ten is at most 22 either way. Both then are exact doubles, so one
// multiplication or division rounds correctly, giving what the general parser
// gives. False for anything else, which goes to the general parser.
bool quickNumber(std::string_view s, XToken& t) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  // The digits, the first nine in 32 bits (most numbers have no more).
  uint32_t low = 0;
  uint64_t mantissa = 0;
  int digits = 0, exponent = 0;
  auto digit = [&](char c) {
    if (digits < 9) low = low * 10 + uint32_t(c - '0');
    else mantissa = (digits == 9 ? low : mantissa) * 10 + uint64_t(c - '0');
    ++digits;
  };
  const size_t intStart = i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) digit(s[i]);
  if (i == intStart) return false;
  bool integer = true;
  if (i < s.size() && s[i] == '.') {
    integer = false;
    const size_t fracStart = ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, --exponent) digit(s[i]);
    if (i == fracStart) return false;
  }
  if (digits <= 9) mantissa = low;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    integer = false;
    ++i;
    const bool down = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const size_t expStart = i;
    int e = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && e < 1000; ++i) e = e * 10 + (s[i] - '0');
    if (i == expStart) return false;
    exponent += down ? -e : e;
  }
  if (i != s.size() || digits > 18) return false;
  if (integer) {
    t.kind = XToken::Integer;
    t.integer = negative ? -int64_t(mantissa) : int64_t(mantissa);
    t.real = double(t.integer);
    return true;
  }
  if (mantissa > (uint64_t(1) << 53) || exponent < -22 || exponent > 22) return false;
  double v = double(mantissa);
  v = exponent < 0 ? v / kPowers[-exponent] : v * kPowers[exponent];
  t.kind = XToken::Float;
  t.real = negative ? -v : v;
  return true;
}

XToken punct(char c) {
  XToken t;
  t.kind = XToken::Punct;
  t.punct = c;
  return t;
}

XToken error() {
  XToken t;
  t.kind = XToken::Error;
  return t;
}

// Binary token codes.
enum : uint16_t {
  kTokName = 1, kTokString = 2, kTokInteger = 3, kTokGuid = 5, kTokIntegerList = 6, kTokFloatList = 7,
  kTokOpenBrace = 10, kTokSemicolon = 20, kTokTemplate = 31, kTokWord = 40, kTokCString = 51, kTokArray = 52,
};
constexpr char kPunctCodes[] = "{}()[]<>.,;"; // codes 10 to 20

constexpr XPrimitive kBinaryTypes[] = {
    XPrimitive::Word,  XPrimitive::Dword,  XPrimitive::Float, XPrimitive::Double,
    XPrimitive::Char,  XPrimitive::Uchar,  XPrimitive::Sword, XPrimitive::Sdword,
    XPrimitive::Void,  XPrimitive::String, XPrimitive::Unicode, XPrimitive::String,
}; // codes 40 to 51

} // namespace

bool XGuid::parse(std::string_view s, XGuid& g) {
  // 8-4-4-4-12 hexadecimal digits.
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  uint64_t a, b, c, d, e;
  if (!parseHex(s.substr(0, 8), a) || !parseHex(s.substr(9, 4), b) || !parseHex(s.substr(14, 4), c) ||
      !parseHex(s.substr(19, 4), d) || !parseHex(s.substr(24, 12), e))
    return false;
  g.data1 = uint32_t(a);
  g.data2 = uint16_t(b);
  g.data3 = uint16_t(c);
  g.data4[0] = uint8_t(d >> 8);
  g.data4[1] = uint8_t(d);
  for (int i = 0; i < 6; ++i) g.data4[2 + i] = uint8_t(e >> (40 - 8 * i));
  return true;
}

XToken XTokenizer::next() { return binary_ ? nextBinary() : nextText(); }

XToken XTokenizer::nextText() {
  for (;;) {
    while (pos_ < data_.size() && (classOf(data_[pos_]) & kSpace)) ++pos_;
    if (pos_ >= data_.size()) return {};
    const char c = data_[pos_];
    if (c == '#' || (c == '/' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '/')) {
      while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
      continue;
    }
    if (c == '"') {
      const size_t end = data_.find('"', pos_ + 1);
      if (end == std::string_view::npos) return error();
      XToken t;
      t.kind = XToken::String;
      t.text = data_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return t;
    }
    if (c == '<') {
      const size_t end = data_.find('>', pos_ + 1);
      if (end == std::string_view::npos) return error();
      std::string_view inner = data_.substr(pos_ + 1, end - pos_ - 1);
      while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t')) inner.remove_prefix(1);
      while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t')) inner.remove_suffix(1);
      XToken t;
      t.kind = XToken::Guid;
      if (!XGuid::parse(inner, t.guid)) return error();
      pos_ = end + 1;
      return t;
    }
    if (classOf(c) & kPunct) {
      ++pos_;
      return punct(c);
    }
    if (c == '>') return error();

    size_t end = pos_;
    while (end < data_.size() && !(classOf(data_[end]) & kDelimiter) &&
           !(data_[end] == '/' && end + 1 < data_.size() && data_[end + 1] == '/'))
      ++end;
    const std::string_view word = data_.substr(pos_, end - pos_);
    pos_ = end;

    XToken t;
    t.text = word;
    std::string_view digits = word;
    if (digits.size() > 1 && digits[0] == '+') digits.remove_prefix(1);
    if (quickNumber(digits, t)) return t;
    const char* first = digits.data();
    const char* last = first + digits.size();
    if (auto [p, ec] = std::from_chars(first, last, t.integer); ec == std::errc() && p == last) {
      t.kind = XToken::Integer;
      t.real = double(t.integer);
      return t;
    }
    if (auto [p, ec] = std::from_chars(first, last, t.real); ec == std::errc() && p == last) {
      t.kind = XToken::Float;
      return t;
    }
    if (sameWord(word, "TEMPLATE")) t.kind = XToken::Template;
    else if (sameWord(word, "ARRAY")) t.kind = XToken::Array;
    else {
      t.kind = XToken::Name;
      for (const TypeWord& w : kTypeWords)
        if (sameWord(word, w.word)) t.kind = XToken::Type, t.type = w.type;
    }
    return t;
  }
}

bool XTokenizer::readU16(uint16_t& v) {
  if (data_.size() - pos_ < 2) return false;
  v = uint16_t(uint8_t(data_[pos_]) | uint8_t(data_[pos_ + 1]) << 8);
  pos_ += 2;
  return true;
}

bool XTokenizer::readU32(uint32_t& v) {
  if (data_.size() - pos_ < 4) return false;
  v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(data_[pos_ + size_t(i)]);
  pos_ += 4;
  return true;
}

bool XTokenizer::readBytes(size_t n, std::string_view& out) {
  if (data_.size() - pos_ < n) return false;
  out = data_.substr(pos_, n);
  pos_ += n;
  return true;
}

size_t XTokenizer::takeListValues(bool floats, size_t max, std::vector<uint8_t>& out) {
  if (!binary_ || listLeft_ == 0 || listFloats_ != floats || (floats && doubles_)) return 0;
  // Values the file does not hold are left for next(), which reports them.
  const size_t n = std::min({max, size_t(listLeft_), (data_.size() - pos_) / 4});
  const auto* at = reinterpret_cast<const uint8_t*>(data_.data() + pos_);
  out.insert(out.end(), at, at + n * 4);
  pos_ += n * 4;
  listLeft_ -= uint32_t(n);
  return n;
}

XToken XTokenizer::nextBinary() {
  XToken t;
  while (listLeft_ == 0 || !listFloats_) {
    if (listLeft_ > 0) { // an integer list
      uint32_t v;
      if (!readU32(v)) return error();
      --listLeft_;
      t.kind = XToken::Integer;
      t.integer = v;
      t.real = v;
      return t;
    }
    if (pos_ == data_.size()) return t; // End
    uint16_t code;
    uint32_t n;
    if (!readU16(code)) return error();
    switch (code) {
    case kTokName:
    case kTokString:
      if (!readU32(n) || !readBytes(n, t.text)) return error();
      t.kind = code == kTokName ? XToken::Name : XToken::String;
      return t;
    case kTokInteger:
      if (!readU32(n)) return error();
      t.kind = XToken::Integer;
      t.integer = n;
      t.real = n;
      return t;
    case kTokGuid: {
      std::string_view bytes;
      if (!readBytes(16, bytes)) return error();
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
      t.kind = XToken::Guid;
      t.guid.data1 = uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
      t.guid.data2 = uint16_t(b[4] | b[5] << 8);
      t.guid.data3 = uint16_t(b[6] | b[7] << 8);
      std::memcpy(t.guid.data4, b + 8, 8);
      return t;
    }
    case kTokIntegerList:
    case kTokFloatList:
      if (!readU32(listLeft_)) return error();
      listFloats_ = code == kTokFloatList;
      continue;
    case kTokTemplate:
      t.kind = XToken::Template;
      return t;
    case kTokArray:
      t.kind = XToken::Array;
      return t;
    default:
      if (code >= kTokOpenBrace && code <= kTokSemicolon) return punct(kPunctCodes[code - kTokOpenBrace]);
      if (code >= kTokWord && code <= kTokCString) {
        t.kind = XToken::Type;
        t.type = kBinaryTypes[code - kTokWord];
        return t;
      }
      return error();
    }
  }
  // A float list: singles or doubles as the header says.
  --listLeft_;
  t.kind = XToken::Float;
  if (doubles_) {
    if (data_.size() - pos_ < 8) return error();
    std::memcpy(&t.real, data_.data() + pos_, 8);
    pos_ += 8;
  } else {
    uint32_t bits;
    if (!readU32(bits)) return error();
    float f;
    std::memcpy(&f, &bits, 4);
    t.real = f;
  }
  return t;
}
