// The stand-alone executable's entry point.
#include "runtime/core/entry.h"

#include <cstdlib>

#include "runtime/core/module_linker.h"
#include "runtime/core/null_debugger.h"
#include "runtime/core/runtime_object.h"

namespace torva {

namespace {
std::string commandLine;
}

std::string commandLineParameters(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  size_t end;
  if (line[start] == '"') {
    end = line.find('"', start + 1);
  } else {
    end = line.find(' ', start);
  }
  return end == std::string::npos ? std::string() : line.substr(end + 1);
}

void setProcessCommandLine(int argc, char** argv) {
  commandLine.clear();
  for (int i = 0; i < argc; ++i) {
    std::string arg(argv[i]);
    if (i) commandLine += ' ';
    commandLine += arg.find(' ') != std::string::npos ? '"' + arg + '"' : arg;
  }
}

const std::string& processCommandLine() { return commandLine; }

} // namespace torva

// The entry's exported name, which is not a C identifier.
__asm__(".set \"_tvWinMain@0\", tvWinMain\n.globl \"_tvWinMain@0\"");

void tvWinMain() {
  // The module instance is the executable itself; static initialisers have run.
  Runtime* runtime = runtimeGetRuntime();
  runtime->attach(reinterpret_cast<void*>(&tvWinMain));
  torva::linkModule();
  std::string parameters = torva::commandLineParameters(torva::processCommandLine());
  NullDebugger debugger;
  runtime->execute(reinterpret_cast<void (*)()>(torva::linkedCodeBase()), parameters.c_str(),
                   &debugger, 0, 2);
  runtime->detach();
  std::exit(0); // finalisers run here
}
