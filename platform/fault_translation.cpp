// Processor faults as runtime errors, on POSIX signals.
//
// The handler runs on an alternate stack, so a stack overflow can be caught.
// It only classifies the fault and hands the message to the landing, which
// jumps back to the run; the error itself is raised there, on the normal stack.
// Only faults of the thread that installed the translation (the run's thread)
// land; a fault elsewhere, or a signal sent by a process, takes its default
// course.
#include "platform/fault_translation.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

// Every signal the processor raises for an instruction of the program.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction previous[kSignalCount];
bool installed = false;
volatile FaultLanding landing = nullptr;
alignas(16) char altStack[256 * 1024];
stack_t previousAltStack;
long runThread = 0;

// Below the lowest address a stack may take lies its guard: the thread's guard
// pages, or the gap the kernel keeps below a growing main stack. A frame larger
// than a guard page reaches past it, so the region is taken to be at least 1 MiB.
constexpr uintptr_t kMinGuard = 1024 * 1024;
// Commands need room of their own: a command entered with less than this left
// ends the run with a stack overflow before it starts (at most an eighth of a
// small stack).
constexpr uintptr_t kCommandRoom = 256 * 1024;

// The run thread's stack: [low, high), its guard from guardLow, and the floor
// below which a command has too little room. All zero when unknown.
struct StackRegion {
  uintptr_t guardLow, low, high, floor;
};
StackRegion stack{};

long currentThread() { return syscall(SYS_gettid); }

StackRegion threadStack() {
  StackRegion r{};
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return r;
  void* low = nullptr;
  size_t size = 0, guard = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0 && size > 0) {
    pthread_attr_getguardsize(&attr, &guard);
    r.low = reinterpret_cast<uintptr_t>(low);
    r.high = r.low + size;
    uintptr_t g = std::max<uintptr_t>(guard, kMinGuard);
    r.guardLow = r.low > g ? r.low - g : 0;
    r.floor = r.low + std::min<uintptr_t>(kCommandRoom, size / 8);
  }
  pthread_attr_destroy(&attr);
  return r;
}

bool isStackOverflow(uintptr_t addr, uintptr_t sp) {
  if (stack.high) return addr >= stack.guardLow && addr < stack.high;
  // Bounds unknown: near the stack pointer, on either side of it.
  int64_t distance = static_cast<int64_t>(addr) - static_cast<int64_t>(sp);
  return distance >= -256 * 1024 && distance < 64 * 1024;
}

// The instructions the processor refuses outside the kernel. A general
// protection fault on one of them is a privileged instruction; on anything else
// it comes from a memory reference (a descriptor, an alignment rule).
bool isPrivilegedInstruction(const uint8_t* ip) {
  int n = 0;
  while (n < 14 && (ip[n] == 0x66 || ip[n] == 0x67 || ip[n] == 0xF0 || ip[n] == 0xF2 ||
                    ip[n] == 0xF3 || ip[n] == 0x2E || ip[n] == 0x36 || ip[n] == 0x3E ||
                    ip[n] == 0x26 || ip[n] == 0x64 || ip[n] == 0x65))
    ++n;
  uint8_t op = ip[n];
  if (op == 0xF4 || op == 0xFA || op == 0xFB) return true;            // hlt, cli, sti
  if ((op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF)) return true; // in, out
  if (op >= 0x6C && op <= 0x6F) return true;                           // ins, outs
  if (op != 0x0F) return false;
  uint8_t op2 = ip[n + 1];
  switch (op2) {
  case 0x00: case 0x01: { // lldt, ltr; lgdt, lidt, lmsw, invlpg
    int reg = (ip[n + 2] >> 3) & 7;
    return op2 == 0x00 ? reg == 2 || reg == 3 : reg == 2 || reg == 3 || reg == 6 || reg == 7;
  }
  case 0x06: case 0x08: case 0x09:                              // clts, invd, wbinvd
  case 0x20: case 0x21: case 0x22: case 0x23:                   // mov to and from CR, DR
  case 0x30: case 0x32: case 0x33: case 0x35:                   // wrmsr, rdmsr, rdpmc, sysexit
    return true;
  default: return false;
  }
}

const char* faultMessage(int sig, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  switch (sig) {
  case SIGSEGV: {
    if (info->si_code == SI_KERNEL) {
      auto* ip = reinterpret_cast<const uint8_t*>(uc->uc_mcontext.gregs[REG_EIP]);
      return isPrivilegedInstruction(ip) ? "Unknown runtime exception" : "Illegal memory address";
    }
    uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
    uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    return isStackOverflow(addr, sp) ? "Stack overflow!" : "Illegal memory address";
  }
  case SIGBUS: return "Illegal memory address";
  case SIGILL: return "Illegal instruction";
  case SIGFPE:
    return info->si_code == FPE_INTDIV ? "Integer divide by zero" : "Unknown runtime exception";
  default: return "Unknown runtime exception";
  }
}

void onFault(int sig, siginfo_t* info, void* context) {
  // si_code > 0: raised by the kernel for an instruction, not sent by a process.
  bool fault = info->si_code > 0;
  FaultLanding land = landing;
  if (land && fault && currentThread() == runThread) land(faultMessage(sig, info, context));
  // Nothing to land on: take the default action. A fault recurs when the
  // instruction runs again; a trap or a sent signal has to be raised anew.
  signal(sig, SIG_DFL);
  if (!fault || sig == SIGTRAP || sig == SIGSYS) raise(sig);
}

} // namespace

void installFaultTranslation() {
  if (installed) return;
  runThread = currentThread();
  stack = threadStack();
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, &previousAltStack);
  struct sigaction sa{};
  sa.sa_sigaction = onFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &previous[i]);
  installed = true;
}

void uninstallFaultTranslation() {
  if (!installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  sigaltstack(&previousAltStack, nullptr);
  stack = StackRegion{};
  installed = false;
}

void setFaultLanding(FaultLanding l) { landing = l; }

bool commandRoomExhausted(const void* frame) {
  auto sp = reinterpret_cast<uintptr_t>(frame);
  return sp >= stack.guardLow && sp < stack.floor;
}

static void loadControlWord(unsigned short cw) { asm volatile("fldcw %0" : : "m"(cw)); }

void setRunFloatingPoint() { loadControlWord(0x007F); }
void setAfterRunFloatingPoint() { loadControlWord(0x027F); }

unsigned short floatingPointControlWord() {
  unsigned short cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

} // namespace platform
