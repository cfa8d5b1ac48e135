// The exported runtime object: what the stand-alone entry point, or a host
// program that loads the run-time, uses to enumerate the commands and to run,
// pause, resume or end a program. The slot order of its operations is fixed.
#pragma once

#include <streambuf>

class Debugger;

class Runtime {
public:
  virtual int version() = 0;
  // The next registered signature (in ascending order of the signature texts'
  // addresses), or null at the end, which also ends the enumeration.
  virtual const char* nextSymbol() = 0;
  // The address registered for exactly this signature pointer, or -1.
  virtual int symbolAddress(const char* signature) = 0;
  virtual void attach(void* instance) = 0;
  virtual void detach() = 0;
  virtual void execute(void (*entry)(), const char* parameters, Debugger* debugger, int debugFlag,
                       int windowFlags) = 0;
  virtual void asyncStop() = 0;
  virtual void asyncRun() = 0;
  virtual void asyncEnd() = 0;
  virtual void reportMemory(std::streambuf* out) = 0;

protected:
  ~Runtime() = default;
};

extern "C" Runtime* runtimeGetRuntime();

namespace torva {
// The module instance handle given to attach.
void* attachedInstance();
} // namespace torva
