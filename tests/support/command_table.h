// Commands called by name through their registered entries, as compiled code
// calls them, and the string arguments and results of such calls.
#pragma once

#include <string>

#include "runtime/runtime_string.h"

namespace torva::test {

// The entry registered for the command of that name (its signature without the
// type characters and parameters), from every module's registrations.
void* commandAddress(const std::string& name);

// A string argument, owned by the command it is passed to.
inline RuntimeString* arg(const std::string& s) { return newString(s); }
// Takes a string result.
std::string take(RuntimeString* s);

} // namespace torva::test
