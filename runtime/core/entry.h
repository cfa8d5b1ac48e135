// The stand-alone executable's entry: link the carried module, run it, end the
// process.
#pragma once

#include <string>

namespace torva {

// The parameters of a command line: what follows the program path (quoted or
// up to the first blank), untrimmed.
std::string commandLineParameters(const std::string& commandLine);

// The process's command line as one text, rebuilt from argv (arguments that
// contain blanks are quoted). Set by main before the entry runs.
void setProcessCommandLine(int argc, char** argv);
const std::string& processCommandLine();

} // namespace torva

// The process entry point (exported as _tvWinMain@0): never returns.
extern "C" [[noreturn]] void tvWinMain();
