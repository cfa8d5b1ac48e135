// Number, text and path conversions.
#include "runtime/core/text_conversions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <unistd.h>
#include <vector>

std::string intToString(int n) { return std::string(intText(n).view()); }

// Seven significant digits: d.dddddd with trailing zeros dropped (the point
// stays) and an exponent of at least three digits.
static std::string exponentForm(double magnitude) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6e", magnitude);
  char* e = std::strchr(buf, 'e');
  std::string mantissa(buf, e);
  while (mantissa.back() == '0') mantissa.pop_back();
  int exponent = std::atoi(e + 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return mantissa + tail;
}

std::string floatToString(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  uint32_t exponent = (bits >> 23) & 0xFF, fraction = bits & 0x7FFFFF;
  if (exponent == 0xFF && fraction) return "NAN";

  double magnitude = std::fabs(static_cast<double>(x));
  std::string text;
  if (exponent == 0xFF) {
    text = "INFINITY";
  } else if (exponent == 0 && fraction == 0) {
    text = "0.000000";
  } else if (magnitude >= static_cast<double>(1e-6f) && magnitude <= 9999999.0) {
    // A float times 10^6 is exact in a double, so the tie test is exact too.
    auto scaled = static_cast<int64_t>(std::floor(magnitude * 1e6 + 0.5));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%06lld", static_cast<long long>(scaled / 1000000),
                  static_cast<long long>(scaled % 1000000));
    text = buf;
  } else {
    text = exponentForm(magnitude);
  }
  return (bits >> 31) ? "-" + text : text;
}

int stringToInt(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The number the text begins with: white space, a sign, digits with an optional
// point, an optional exponent; whatever else comes ends it ("0x10" is 0 and
// "inf" no number). Only the part accepted here goes to the C library, in the C
// locale: the number is the double that atof gives, rounded to a float.
float stringToFloat(const std::string& text) {
  auto isDigit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  auto isOneOf = [&](std::size_t i, char a, char b) {
    return i < text.size() && (text[i] == a || text[i] == b);
  };
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const std::size_t start = i;
  if (isOneOf(i, '+', '-')) ++i;
  std::size_t digits = 0;
  for (; isDigit(i); ++i) ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; isDigit(i); ++i) ++digits;
  if (digits == 0) return 0.0f;
  if (isOneOf(i, 'e', 'E')) {
    std::size_t j = i + 1;
    if (isOneOf(j, '+', '-')) ++j;
    if (isDigit(j)) {
      while (isDigit(j)) ++j;
      i = j;
    }
  }
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const double d = strtod_l(text.substr(start, i - start).c_str(), nullptr, cLocale);
  // From halfway between the largest float and the next power of two on, the
  // rounding gives infinity (converting such a double is undefined in C++).
  if (std::fabs(d) >= 0x1.ffffffp127) return d > 0 ? INFINITY : -INFINITY;
  return static_cast<float>(d);
}

std::string toLower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The full path as the system forms it: relative names are taken from the
// current directory, "." and ".." are folded, a trailing separator is kept.
// The file need not exist.
std::string fullPath(const std::string& name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return {};
    path = std::string(cwd) + "/" + path;
  }
  bool trailing = path.back() == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty() || trailing) out += "/";
  return out;
}

std::string directoryPart(const std::string& name) {
  std::string full = fullPath(name);
  if (full.empty() || full.back() == '/') return {};
  return full.substr(0, full.rfind('/') + 1);
}

std::string filePart(const std::string& name) {
  std::string full = fullPath(name);
  if (full.empty() || full.back() == '/') return {};
  return full.substr(full.rfind('/') + 1);
}
