// Turns a path as a program gives it into one this system can open. Programs were
// written for a file system that takes "\" as a separator and ignores case, so
// every open of a program-given path goes through here first.
#pragma once

#include <string>

// "\" becomes "/"; when the exact name does not exist, each component is matched
// against its directory without regard to (ASCII) case. Components with no match
// are kept as given, so a path to a file still to be created keeps its own name.
std::string resolveProgramPath(const std::string& path);
