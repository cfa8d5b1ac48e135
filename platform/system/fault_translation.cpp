// Processor faults as runtime errors, on POSIX signals.
//
// The handler runs on an alternate stack, so a stack overflow can be caught.
// It only classifies the fault and hands the message to the landing, which
// jumps back to the run; the error itself is raised there, on the normal stack.
#include "platform/system/fault_translation.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ucontext.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previous[4];
bool installed = false;
volatile FaultLanding landing = nullptr;
alignas(16) char altStack[256 * 1024];
stack_t previousAltStack;

const char* faultMessage(int sig, siginfo_t* info, void* context) {
  switch (sig) {
  case SIGSEGV: {
    // A fault just below the stack pointer is the stack running out.
    auto* uc = static_cast<ucontext_t*>(context);
    uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
    uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    if (addr <= sp + 4096 && sp - addr < 256 * 1024) return "Stack overflow!";
    return "Illegal memory address";
  }
  case SIGBUS: return "Illegal memory address";
  case SIGILL: return "Illegal instruction";
  case SIGFPE:
    return info->si_code == FPE_INTDIV ? "Integer divide by zero" : "Unknown runtime exception";
  default: return "Unknown runtime exception";
  }
}

void onFault(int sig, siginfo_t* info, void* context) {
  FaultLanding land = landing;
  if (land) land(faultMessage(sig, info, context));
  // No run to return to: restore the default action and let the fault recur.
  signal(sig, SIG_DFL);
}

} // namespace

void installFaultTranslation() {
  if (installed) return;
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, &previousAltStack);
  struct sigaction sa{};
  sa.sa_sigaction = onFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &sa, &previous[i]);
  installed = true;
}

void uninstallFaultTranslation() {
  if (!installed) return;
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  sigaltstack(&previousAltStack, nullptr);
  installed = false;
}

void setFaultLanding(FaultLanding l) { landing = l; }

static void loadControlWord(unsigned short cw) { asm volatile("fldcw %0" : : "m"(cw)); }

void setRunFloatingPoint() { loadControlWord(0x007F); }
void setAfterRunFloatingPoint() { loadControlWord(0x027F); }

unsigned short floatingPointControlWord() {
  unsigned short cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

} // namespace platform
