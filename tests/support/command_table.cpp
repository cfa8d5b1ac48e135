// Commands called by name through their registered entries.
#include "tests/support/command_table.h"

#include <gtest/gtest.h>

#include <map>

#include "runtime/core/registry.h"

namespace torva::test {

namespace {

// Resolves a command's bare name to its entry through one table, filled by the first lookup and
// kept for the process. A missing name fails the current test and yields null.
std::map<std::string, void*>& registrations() {
  static std::map<std::string, void*> table;
  return table;
}

void record(const char* signature, void* address) {
  std::string s = signature;
  // "%Rand%from%to=1" starts at 1 and ends at 5, giving "Rand"; with no later type character the
  // name runs to the end.
  size_t start = (s[0] == '%' || s[0] == '#' || s[0] == '$') ? 1 : 0;
  size_t end = s.find_first_of("%#$", start);
  registrations()[s.substr(start, end - start)] = address;
}

} // namespace

void* commandAddress(const std::string& name) {
  if (registrations().empty()) registerAllCommands(record);
  auto it = registrations().find(name);
  if (it == registrations().end()) {
    ADD_FAILURE() << "not registered: " << name;
    return nullptr;
  }
  return it->second;
}

std::string take(RuntimeString* s) {
  std::string v = s ? s->value : std::string();
  releaseString(s);
  return v;
}

} // namespace torva::test
