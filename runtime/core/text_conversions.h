// Conversions between numbers, texts and paths shared by the whole run-time.
// The number formats are what a program sees when it prints a number.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

// The decimal text of an integer, made without touching the heap (inline: the
// run-time makes one for every number a program turns into a string).
struct IntText {
  char digits[12]; // "-2147483648" is the longest
  unsigned char size;
  std::string_view view() const { return {digits, size}; }
};
inline IntText intText(int n) {
  IntText text{};
  text.size = static_cast<unsigned char>(
      std::to_chars(text.digits, text.digits + sizeof text.digits, n).ptr - text.digits);
  return text;
}

std::string intToString(int n);
std::string floatToString(float x);
int stringToInt(const std::string& text);
float stringToFloat(const std::string& text);
std::string toLower(const std::string& text);

// Paths: programs may write "\" or "/"; results use "/".
std::string fullPath(const std::string& name);
std::string directoryPart(const std::string& name);
std::string filePart(const std::string& name);
