// The carried program module as the entry reads it from an executable file:
// the resource trailer at the file's end, then the module's code and its
// symbol, relative and absolute relocation tables, linked against the
// run-time's own table of commands and support symbols.
#include <cstdlib>
#include <vector>

#include "platform/system/module_resource.h"
#include "runtime/core/module_linker.h"
#include "runtime/core/runtime_object.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const torva::SymbolTable runtimeSymbols = torva::collectRuntimeSymbols(*runtimeGetRuntime());
  const std::string path = fuzz::writeInput(data, size, "program");
  std::vector<uint8_t> resource;
  if (!platform::loadResource(platform::kProgramModuleResource, resource, path)) return 0;
  const torva::LinkResult linked = torva::linkModuleImage(resource.data(), resource.size(), runtimeSymbols);
  if (linked.status == torva::LinkStatus::Linked) {
    // The code was copied whole, and only from inside the resource.
    if (linked.codeSize + 4 > resource.size()) std::abort();
    torva::freeLinkedModule(linked);
  }
  return 0;
}
