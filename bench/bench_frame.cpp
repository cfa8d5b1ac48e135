// One frame of a 2D program at 800 x 600 through the graphics commands: 2,000
// lines, 500 rectangles, 200 ovals and 20 lines of text on the back buffer,
// then Flip 0; in a window and in full screen, under SDL's offscreen driver and
// under the x11 driver on an Xvfb server of its own. Prints frames per second
// and the share of a frame spent in Flip (presenting and the pump).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "media/gfx/graphics_module.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"
#include "xvfb_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Command addresses by bare name, filled by record through graphics_link and read by command.
std::map<std::string, void*> commands;

// Drops a leading % or $ and cuts the name at the next type mark: "%BackBuffer" is stored as
// "BackBuffer", and "Line%x%y" would be stored as "Line". Without a later mark the rest of the
// string is the name.
void record(const char* signature, void* address) {
  std::string s = signature;
  size_t start = (s[0] == '%' || s[0] == '$') ? 1 : 0;
  commands[s.substr(start, s.find_first_of("%#$", start) - start)] = address;
}

// The cast is unchecked, so F must match the command's real signature. An unregistered name makes
// at() throw.
template <typename F> F* command(const char* name) { return reinterpret_cast<F*>(commands.at(name)); }

// A deterministic sequence of coordinates.
struct Lcg {
  uint32_t state = 12345;
  // Returns 0 to range - 1; range must be positive. The shift drops the low bits, which repeat
  // after short periods in a generator modulo 2^32. From the initial state the first step gives
  // 87628868, shifted 342300, so next(256) returns 28.
  int next(int range) {
    state = state * 1664525u + 1013904223u;
    return int((state >> 8) % uint32_t(range));
  }
};

struct Result {
  double fps = 0;
  double flipShare = 0;
};

// Sets the mode, then draws the given number of frames. The generator starts afresh on each call,
// so the warm-up and the measured run draw the same sequence. Setting the mode and looking up
// commands stay outside the timing.
Result runFrames(int mode, int frames) {
  auto graphicsCmd = command<void(int, int, int, int)>("Graphics");
  auto setBuffer = command<void(int)>("SetBuffer");
  auto backBuffer = command<int()>("BackBuffer");
  auto cls = command<void()>("Cls");
  auto color = command<void(int, int, int)>("Color");
  auto line = command<void(int, int, int, int)>("Line");
  auto rect = command<void(int, int, int, int, int)>("Rect");
  auto oval = command<void(int, int, int, int, int)>("Oval");
  auto text = command<void(int, int, RuntimeString*, int, int)>("Text");
  auto flip = command<void(int)>("Flip");

  graphicsCmd(800, 600, 32, mode);
  setBuffer(backBuffer());
  Lcg rng;
  Clock::duration total{}, flipping{};
  for (int f = 0; f < frames; ++f) {
    const auto start = Clock::now();
    cls();
    for (int i = 0; i < 2000; ++i) {
      color(rng.next(256), rng.next(256), rng.next(256));
      line(rng.next(800), rng.next(600), rng.next(800), rng.next(600));
    }
    for (int i = 0; i < 500; ++i) {
      color(rng.next(256), rng.next(256), rng.next(256));
      rect(rng.next(800), rng.next(600), rng.next(120), rng.next(90), i & 1);
    }
    for (int i = 0; i < 200; ++i) {
      color(rng.next(256), rng.next(256), rng.next(256));
      // The + 1 keeps ovals at least one pixel wide and high; the rectangles above can have a zero
      // side.
      oval(rng.next(800), rng.next(600), rng.next(100) + 1, rng.next(80) + 1, i & 1);
    }
    color(255, 255, 255);
    for (int i = 0; i < 20; ++i)
      text(10, 10 + i * 28, newString("The quick brown fox jumps over the lazy dog 0123456789"), 0, 0);
    const auto beforeFlip = Clock::now();
    flip(0);
    const auto end = Clock::now();
    // total includes the flip, so the share is flipping over total: 60 frames in 0.5 s with 0.1 s
    // in Flip give 120 frames/s and 0.2, printed as 20.0%.
    total += end - start;
    flipping += end - beforeFlip;
  }
  const double seconds = std::chrono::duration<double>(total).count();
  return {frames / seconds, std::chrono::duration<double>(flipping).count() / seconds};
}

// Builds the runtime up and takes it down again, so that each call opens its display under the
// driver then named in the environment. The variables must therefore be set before the call.
bool runDriver(const char* label) {
  debugMode = 0;
  basic_create();
  PlatformRuntime* runtime = createPlatformRuntime(nullptr, "", nullptr, 2);
  activePlatformRuntime = runtime;
  // The order matters: graphics_create runs only once a runtime with a window exists.
  if (!runtime || !runtime->window || !graphics_create()) {
    std::printf("%-10s could not open a display\n", label);
    destroyPlatformRuntime(runtime);
    return false;
  }
  for (auto [mode, name] : {std::pair{2, "window"}, std::pair{1, "full screen"}}) {
    runFrames(mode, 5); // warm-up
    Result r = runFrames(mode, 60);
    std::printf("%-10s %-12s %7.1f frames/s  %5.1f%% of a frame in Flip\n", label, name, r.fps,
                100 * r.flipShare);
  }
  graphics_destroy();
  destroyPlatformRuntime(runtime);
  activePlatformRuntime = nullptr;
  basic_destroy();
  return true;
}

} // namespace

int main() {
  // Must come before the first command lookup; one call serves both drivers, as the map is kept.
  graphics_link(record);
  std::printf("frame: 2000 lines, 500 rectangles, 200 ovals, 20 lines of text at 800 x 600, Flip 0\n");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  runDriver("offscreen");
  // Lives until main returns, so the server object outlasts the x11 run that draws on its display.
  Xvfb server;
  if (server.display.empty()) {
    std::printf("x11        no Xvfb\n");
    // A machine without Xvfb still counts as a successful run, with the offscreen figures alone.
    return 0;
  }
  setenv("DISPLAY", server.display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  runDriver("x11/Xvfb");
  return 0;
}
