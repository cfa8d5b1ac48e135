// Conversions between numbers, texts and paths shared by the whole run-time.
// The number formats are what a program sees when it prints a number.
#pragma once

#include <string>

std::string intToString(int n);
std::string floatToString(float x);
int stringToInt(const std::string& text);
float stringToFloat(const std::string& text);
std::string toLower(const std::string& text);

// Paths: programs may write "\" or "/"; results use "/".
std::string fullPath(const std::string& name);
std::string directoryPart(const std::string& name);
std::string filePart(const std::string& name);
