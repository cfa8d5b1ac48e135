// Test host for program modules.
#include "tests/support/run_module.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "runtime/core/runtime_object.h"

namespace torva::test {

// Turns debugger callbacks into text events, and loads, links and runs module files with such a
// debugger attached. A run reads the image, links it against the symbols of the current runtime,
// executes it from its base address and then frees it. The runtime must exist beforehand, since
// linking dereferences it. File and link failures are thrown as std::runtime_error.
void RecordingDebugger::statement(int a, int b) {
  events.push_back("stmt:" + std::to_string(a) + "," + std::to_string(b));
}

void RecordingDebugger::enter(int a, int b, int c) {
  events.push_back("enter:" + std::to_string(a) + "," + std::to_string(b) + "," +
                   std::to_string(c));
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The iterator pair copies the bytes up to the end of the file; an empty file gives an empty
  // vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string modulePath(const std::string& name) {
  return std::string(TORVA_MODULE_DIR) + "/" + name + ".tvm";
}

LinkResult linkModuleFile(const std::string& name) {
  std::vector<uint8_t> image = readFile(modulePath(name));
  return linkModuleImage(image.data(), image.size(), collectRuntimeSymbols(*runtimeGetRuntime()));
}

void runModuleWith(const std::string& name, Debugger& debugger, int debugFlag,
                   const char* parameters) {
  LinkResult linked = linkModuleFile(name);
  // Thrown before execution, naming what the linker reported missing.
  if (linked.status != LinkStatus::Linked)
    throw std::runtime_error("module " + name + " does not link: " + linked.missing);
  runtimeGetRuntime()->execute(reinterpret_cast<void (*)()>(linked.base), parameters, &debugger,
                               debugFlag, 0);
  // The module's code runs from this memory, so it can go only after execute has returned.
  freeLinkedModule(linked);
}

std::vector<std::string> runModule(const std::string& name, int debugFlag,
                                   const char* parameters) {
  RecordingDebugger debugger;
  runModuleWith(name, debugger, debugFlag, parameters);
  return debugger.events;
}

} // namespace torva::test
