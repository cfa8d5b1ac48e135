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

// Shifts in four bits a digit, so "1F" gives 0x1F. Overflow is not checked: the longest group
// passed here is 12 digits, 48 bits, which fits. Empty input succeeds with 0, so XGuid::parse
// fixes the lengths first.
bool parseHex(std::string_view s, uint64_t& out) {
  out = 0;
  for (char c : s) {
    const int d = hexDigit(c);
    if (d < 0) return false;
    out = out << 4 | uint64_t(d);
  }
  return true;
}

// Folds only a's ASCII letters, so b must already be upper case: "Template" matches "TEMPLATE",
// but nothing with a letter in it would match a lower-case b.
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
enum : uint8_t { kSpace = 1, kDelimiter = 2, kPunct = 4, kSeparator = 8 };

// A byte can hold several classes: a comma is delimiter, punctuation and separator at once. The
// characters < > " # end a word but are not kPunct, because nextText() handles each of them
// itself. A slash has no class, since only a double one ends a word; endsWord() looks for that.
constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> c{};
  for (unsigned char ch : std::string_view(" \t\r\n\f\v")) c[ch] |= kSpace | kDelimiter;
  for (unsigned char ch : std::string_view("{}()[]<>,;\"#")) c[ch] |= kDelimiter;
  for (unsigned char ch : std::string_view("{}()[],;")) c[ch] |= kPunct;
  for (unsigned char ch : std::string_view(" \t\r\n\f\v,;")) c[ch] |= kSeparator;
  return c;
}
constexpr std::array<uint8_t, 256> kClasses = makeClasses();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
uint8_t classOf(char c) { return kClasses[uint8_t(c)]; }

// Plain decimal numbers, the bulk of a text file, without the general
// parser: [-]digits[.digits][e[+-]digits] whose digits fit 53 bits and whose
// power of ten is at most 22 either way. Both then are exact doubles, so one
// multiplication or division rounds correctly, giving what the general parser
// gives. The number is read from p on; the result is where it ends, or null
// for anything else, which goes to the general parser.
inline const char* scanNumber(const char* p, const char* end, XNumber& n) {
  // Every entry is exact in a double: even 1e22 is 5^22 times a power of two, and 5^22 is below
  // 2^53. A larger power would bring a second rounding.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // The digits are gathered in 32 bits as they are found, which holds nine
  // (most numbers have no more); longer ones are gathered again in 64.
  uint32_t m = 0;
  // The unsigned subtraction wraps characters below '0' to huge values, so one comparison tests
  // both ends of the range. m carries on from the integer digits into the fraction: "12.5" leaves
  // 125. Past nine digits it may wrap, which does no harm because it is then gathered again.
  auto digits = [end, &m](const char* q) {
    for (unsigned d; q < end && (d = unsigned(*q - '0')) < 10u; ++q) m = m * 10 + d;
    return q;
  };
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* intEnd = digits(p);
  if (intEnd == p) return nullptr;
  const char* fracStart = intEnd;
  const char* fracEnd = intEnd;
  bool integer = true;
  if (intEnd < end && *intEnd == '.') {
    integer = false;
    fracStart = intEnd + 1;
    fracEnd = digits(fracStart);
    if (fracEnd == fracStart) return nullptr;
  }
  const char* q = fracEnd;
  // Each fraction digit lowers the power of ten by one. "12.5e3" has mantissa 125 and exponent -1
  // + 3 = 2, giving 125 * 100 = 12500.
  int exponent = -int(fracEnd - fracStart);
  if (q < end && (*q == 'e' || *q == 'E')) {
    integer = false;
    ++q;
    const bool down = q < end && *q == '-';
    if (q < end && (*q == '-' || *q == '+')) ++q;
    const char* expStart = q;
    int e = 0;
    // Stopping once e reaches 1000 keeps it from overflowing. Digits may then be left unread, but
    // with at most 18 fraction digits such an exponent is out of range below, so the number is
    // refused here rather than cut short.
    for (; q < end && unsigned(*q - '0') < 10u && e < 1000; ++q) e = e * 10 + (*q - '0');
    if (q == expStart) return nullptr;
    exponent += down ? -e : e;
  }
  const size_t count = size_t(intEnd - p) + size_t(fracEnd - fracStart);
  // Eighteen digits stay below 10^18, which fits int64_t with either sign. Leading zeros count
  // too, so a long padded number takes the general path.
  if (count > 18) return nullptr;
  uint64_t mantissa = m;
  if (count > 9) {
    mantissa = 0;
    for (const char* d = p; d < intEnd; ++d) mantissa = mantissa * 10 + uint64_t(*d - '0');
    for (const char* d = fracStart; d < fracEnd; ++d) mantissa = mantissa * 10 + uint64_t(*d - '0');
  }
  // A whole number needs no power of ten, so the 53-bit limit below does not apply: the conversion
  // to double is the only rounding.
  if (integer) {
    n.isInteger = true;
    n.integer = negative ? -int64_t(mantissa) : int64_t(mantissa);
    n.real = double(n.integer);
    return q;
  }
  if (mantissa > (uint64_t(1) << 53) || exponent < -22 || exponent > 22) return nullptr;
  double v = double(mantissa);
  v = exponent < 0 ? v / kPowers[-exponent] : v * kPowers[exponent];
  n.isInteger = false;
  n.integer = 0;
  n.real = negative ? -v : v;
  return q;
}

// A whole word that is a plain decimal, as a token.
bool quickNumber(std::string_view s, XToken& t) {
  XNumber n;
  const char* end = s.data() + s.size();
  // The scan must use up the whole word: "12abc" stops after 12, so it is no number and t stays
  // untouched.
  if (scanNumber(s.data(), end, n) != end) return false;
  t.kind = n.isInteger ? XToken::Integer : XToken::Float;
  t.integer = n.integer;
  t.real = n.real;
  return true;
}

// Where a word of the text spelling ends: a delimiter, or a "//" comment.
bool endsWord(const char* p, const char* end) {
  // The end is tested first so that *p is never read there. A single slash belongs to the word:
  // "a/b" is one word, while "a//b" ends after the a.
  return p == end || (classOf(*p) & kDelimiter) || (*p == '/' && p + 1 < end && p[1] == '/');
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
// Indexed by code - 10, so the order is fixed: code 19 gives a comma. The dot is a token of its
// own here, whereas in text it is no delimiter and "..." comes out as one Name.
constexpr char kPunctCodes[] = "{}()[]<>.,;"; // codes 10 to 20

// Indexed by code - 40, so the order is fixed: code 42 gives Float. Codes 49 and 51 both give
// String.
constexpr XPrimitive kBinaryTypes[] = {
    XPrimitive::Word,  XPrimitive::Dword,  XPrimitive::Float, XPrimitive::Double,
    XPrimitive::Char,  XPrimitive::Uchar,  XPrimitive::Sword, XPrimitive::Sdword,
    XPrimitive::Void,  XPrimitive::String, XPrimitive::Unicode, XPrimitive::String,
}; // codes 40 to 51

} // namespace

// Takes the text without its angle brackets, digits in either case. g is written only after all
// five groups have parsed, so a failure leaves it as it was.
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
  // The last two groups are stored byte by byte in written order: "ABCD" gives 0xAB, 0xCD, and the
  // 12-digit group follows from its top byte (shift 40) to its lowest (shift 0). The binary form
  // copies these eight bytes as they stand, so both spellings compare equal.
  g.data4[0] = uint8_t(d >> 8);
  g.data4[1] = uint8_t(d);
  for (int i = 0; i < 6; ++i) g.data4[2 + i] = uint8_t(e >> (40 - 8 * i));
  return true;
}

XToken XTokenizer::next() { return binary_ ? nextBinary() : nextText(); }

// A default token marks the end of the data. Error returns leave pos_ at the offending character,
// so a further call reports the same error again. Token text is a view into data_, valid only as
// long as that memory is.
XToken XTokenizer::nextText() {
  for (;;) {
    while (pos_ < data_.size() && (classOf(data_[pos_]) & kSpace)) ++pos_;
    if (pos_ >= data_.size()) return {};
    const char c = data_[pos_];
    if (c == '#' || (c == '/' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '/')) {
      while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
      continue;
    }
    // There are no escapes: the string runs to the next quote, across line ends if need be.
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
    // A '>' with no '<' before it has to be refused here: as a delimiter it would give an empty
    // word below, and pos_ would never move on.
    if (c == '>') return error();

    const char* stop = data_.data() + data_.size();
    const char* end = data_.data() + pos_;
    while (!endsWord(end, stop)) ++end;
    const std::string_view word = data_.substr(pos_, size_t(end - (data_.data() + pos_)));
    pos_ += word.size();

    XToken t;
    t.text = word;
    std::string_view digits = word;
    // Neither scanNumber() nor from_chars accepts a leading plus. t.text keeps it, and a lone "+"
    // stays a Name.
    if (digits.size() > 1 && digits[0] == '+') digits.remove_prefix(1);
    if (quickNumber(digits, t)) return t;
    const char* first = digits.data();
    const char* last = first + digits.size();
    // Integer is tried before real so that whole numbers keep their exact value. One too large for
    // t.integer fails here and becomes a Float below. Both tries must reach the end of the word,
    // or it is treated as a name or keyword.
    if (auto [p, ec] = std::from_chars(first, last, t.integer); ec == std::errc() && p == last) {
      t.kind = XToken::Integer;
      t.real = double(t.integer);
      return t;
    }
    if (auto [p, ec] = std::from_chars(first, last, t.real); ec == std::errc() && p == last) {
      t.kind = XToken::Float;
      return t;
    }
    // Keywords match in any case, and a type word is always a Type token, even where a name is
    // meant; t.text still holds its spelling.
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

// Assembled low byte first, whatever the host's order. The subtraction relies on pos_ never
// passing the end, which every read keeps to; on failure pos_ does not move.
bool XTokenizer::readU16(uint16_t& v) {
  if (data_.size() - pos_ < 2) return false;
  v = uint16_t(uint8_t(data_[pos_]) | uint8_t(data_[pos_ + 1]) << 8);
  pos_ += 2;
  return true;
}

bool XTokenizer::readU32(uint32_t& v) {
  if (data_.size() - pos_ < 4) return false;
  v = 0;
  // Starts from the highest byte: 78 56 34 12 in the file gives 0x12345678.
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

// Commas and semicolons are passed like blanks, in any number and order, so "1;,2" reads as "1 2"
// and the punctuation goes unchecked on this path. False means the data ended.
bool XTokenizer::skipTextSeparators() {
  for (;;) {
    while (pos_ < data_.size() && (classOf(data_[pos_]) & kSeparator)) ++pos_;
    if (pos_ >= data_.size()) return false;
    const char c = data_[pos_];
    if (c == '#' || (c == '/' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '/')) {
      while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
    } else {
      return true;
    }
  }
}

bool XTokenizer::nextTextNumber(XNumber& n) {
  if (!skipTextSeparators()) return false;
  const char* p = data_.data() + pos_;
  const char* end = data_.data() + data_.size();
  const char* q = scanNumber(p, end, n);
  // On failure pos_ stays at the start of the word, so next() can read it by the general path, as
  // for "+5". Separators before it are already consumed, and n may have been overwritten, as for
  // "12abc".
  if (!q || !endsWord(q, end)) return false;
  pos_ += size_t(q - p);
  return true;
}

// Stopping short of max is no error in itself: the caller gets the count read, and next()
// continues from there with whatever stopped the run.
size_t XTokenizer::nextNumbers(XNumber* out, size_t max) {
  size_t n = 0;
  if (binary_) {
    while (n < max && nextListNumber(out[n])) ++n;
  } else {
    while (n < max && nextTextNumber(out[n])) ++n;
  }
  return n;
}

bool XTokenizer::nextListNumber(XNumber& n) {
  // A loop, not a test, so that empty lists are passed over. Six bytes are a list's 2-byte code
  // and 4-byte count; any other code is put back for next() to read.
  while (listLeft_ == 0) { // a list that starts here opens as next() opens it
    uint16_t code = 0;
    if (data_.size() - pos_ < 6) return false;
    const size_t at = pos_;
    readU16(code);
    if (code != kTokIntegerList && code != kTokFloatList) {
      pos_ = at;
      return false;
    }
    readU32(listLeft_);
    listFloats_ = code == kTokFloatList;
  }
  // Values the file does not hold are left for next(), which reports them.
  const size_t width = listFloats_ && doubles_ ? 8 : 4;
  if (data_.size() - pos_ < width) return false;
  const char* at = data_.data() + pos_;
  pos_ += width;
  --listLeft_;
  if (!listFloats_) {
    uint32_t v;
    std::memcpy(&v, at, 4); // little-endian, as the file
    n.isInteger = true;
    n.integer = v;
    n.real = v;
    return true;
  }
  n.isInteger = false;
  n.integer = 0;
  if (doubles_) {
    std::memcpy(&n.real, at, 8);
  } else {
    float f;
    std::memcpy(&f, at, 4);
    n.real = f;
  }
  return true;
}

// Copies raw 32-bit values out of a list already open; it never opens one, so 0 may just mean that
// next() or nextListNumber() must go first. Doubles are refused because their values are 8 bytes
// wide.
size_t XTokenizer::takeListValues(bool floats, size_t max, uint8_t* out) {
  if (!binary_ || listLeft_ == 0 || listFloats_ != floats || (floats && doubles_)) return 0;
  // Values the file does not hold are left for next(), which reports them.
  const size_t n = std::min({max, size_t(listLeft_), (data_.size() - pos_) / 4});
  std::memcpy(out, data_.data() + pos_, n * 4);
  pos_ += n * 4;
  listLeft_ -= uint32_t(n);
  return n;
}

XToken XTokenizer::nextBinary() {
  XToken t;
  // listLeft_ outlives the call, so each call hands out one value of an open list. The loop ends
  // only for a float list with values left; an empty list just leads on to the next code.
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
    // The data may end only between tokens: a single leftover byte fails in readU16() instead.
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
      // The first three fields are little-endian. The top byte is widened before its shift, since
      // b[3] << 24 as an int could reach the sign bit.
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
      // Both range checks guard the table lookups; codes in neither range, and not named above,
      // are errors.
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
