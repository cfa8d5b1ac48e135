// Directories and names of this system that programs ask for by property name.
// Each directory comes with a trailing "/", or is the empty text when unknown.
#pragma once

#include <string>

namespace platform {

std::string executableDirectory();   // where the running executable lies
std::string tempDirectory();         // $TMPDIR, else /tmp
std::string systemLibraryDirectory(); // where the system's C library was loaded from
std::string systemConfigDirectory(); // /etc
std::string operatingSystemName();   // the kernel's name, "Linux"

// Appends "/" unless the text is empty or already ends with one.
std::string withTrailingSlash(const std::string& dir);

} // namespace platform
