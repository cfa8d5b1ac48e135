// The exported runtime object and one program run: processor state, fault
// translation, the platform runtime and the run itself.
#include "runtime/runtime_object.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "platform/fault_translation.h"
#include "runtime/errors.h"
#include "runtime/platform_runtime.h"
#include "runtime/registry.h"

namespace {

// Holds no data of its own: the symbol table, the instance handle and the running platform are the
// file-scope variables below.
class RuntimeObject final : public Runtime {
public:
  int version() override;
  const char* nextSymbol() override;
  int symbolAddress(const char* signature) override;
  void attach(void* instance) override;
  void detach() override;
  void execute(void (*entry)(), const char* parameters, Debugger* debugger, int debugFlag,
               int windowFlags) override;
  void asyncStop() override;
  void asyncRun() override;
  void asyncEnd() override;
  void reportMemory(std::streambuf* out) override;
};

// Signature pointer -> registered address, in ascending pointer order.
std::map<uintptr_t, uintptr_t> enumeration;
// Valid only while the table has entries: clearing the table invalidates it, and nextSymbol sets
// it again after refilling.
std::map<uintptr_t, uintptr_t>::iterator cursor;
void* instanceHandle = nullptr;
// Non-null only while execute runs a program. It is atomic because the async requests may come
// from another host thread; outside a run they find null and do nothing.
std::atomic<PlatformRuntime*> currentPlatform{nullptr};

// The key is the signature's address, not its text, so a lookup needs the very pointer that
// nextSymbol gave out.
void collectSymbol(const char* signature, void* address) {
  enumeration[reinterpret_cast<uintptr_t>(signature)] = reinterpret_cast<uintptr_t>(address);
}

// Strips spaces only, not tabs. For "  -x 1 " first is 2 and the last non-blank is 5, so 4
// characters are kept. Null and all-blank text give an empty string.
std::string trimBlanks(const char* text) {
  std::string s(text ? text : "");
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace

int RuntimeObject::version() { return 0x100AF; }

// The first call fills the table. The call after the last entry empties it and returns null, so
// one more call starts a new enumeration.
const char* RuntimeObject::nextSymbol() {
  if (enumeration.empty()) {
    try {
      torva::registerAllCommands(collectSymbol);
    } catch (...) { // no memory for the table: the enumeration ends at once
      if (!handlingMemoryFailure()) throw;
      // A partly filled table would pass for a complete one on the next call, which would then go
      // on with a stale cursor.
      enumeration.clear();
      return nullptr;
    }
    cursor = enumeration.begin();
  }
  if (cursor == enumeration.end()) {
    enumeration.clear();
    return nullptr;
  }
  return reinterpret_cast<const char*>((cursor++)->first);
}

// Finds addresses only while the table is filled, that is, before nextSymbol has returned null or
// detach has run; otherwise the result is -1.
int RuntimeObject::symbolAddress(const char* signature) {
  auto it = enumeration.find(reinterpret_cast<uintptr_t>(signature));
  return it == enumeration.end() ? -1 : static_cast<int>(it->second);
}

void RuntimeObject::attach(void* instance) { instanceHandle = instance; }

// The instance handle is kept; only the symbol table goes.
void RuntimeObject::detach() { enumeration.clear(); }

// The fault handling and floating-point state set up first are undone at the end even when no
// platform could be created, in which case the program is not entered.
void RuntimeObject::execute(void (*entry)(), const char* parameters, Debugger* debugger, int debugFlag,
                      int windowFlags) {
  platform::installFaultTranslation();
  platform::setRunFloatingPoint();
  std::string trimmed = trimBlanks(parameters);
  if (PlatformRuntime* p =
          createPlatformRuntime(instanceHandle, trimmed.c_str(), debugger, windowFlags)) {
    currentPlatform = p;
    torva::runProgram(p, entry, debugFlag & 0xFF);
    // Cleared before the platform is destroyed, so that a request arriving from here on no longer
    // picks up the pointer.
    currentPlatform = nullptr;
    destroyPlatformRuntime(p);
  }
  platform::setAfterRunFloatingPoint();
  platform::uninstallFaultTranslation();
}

void RuntimeObject::asyncStop() {
  if (PlatformRuntime* p = currentPlatform) p->asyncStop();
}
void RuntimeObject::asyncRun() {
  if (PlatformRuntime* p = currentPlatform) p->asyncRun();
}
void RuntimeObject::asyncEnd() {
  if (PlatformRuntime* p = currentPlatform) p->asyncEnd();
}

void RuntimeObject::reportMemory(std::streambuf* out) {
  std::ostream stream(out); // the report is empty
  (void)stream;
}

extern "C" __attribute__((visibility("default"))) Runtime* runtimeGetRuntime() {
  static RuntimeObject runtime;
  return &runtime;
}

void* torva::attachedInstance() { return instanceHandle; }
