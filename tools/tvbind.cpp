// tvbind: makes a stand-alone executable from the run-time executable and a
// program module, by binding the module into a copy of the run-time as its
// program module resource.
#include "platform/system/module_resource.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tvbind <runtime-executable> <module.tvm> <output>\n");
    return 1;
  }
  const std::string runtime = argv[1], module = argv[2], output = argv[3];

  std::ifstream in(module, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tvbind: cannot open %s\n", module.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "tvbind: cannot read %s\n", module.c_str());
    return 1;
  }

  std::string error;
  if (!platform::bindResource(runtime, output, platform::kProgramModuleResource, bytes, error)) {
    std::fprintf(stderr, "tvbind: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
