// A user's desktop for the tests that need a real X server: an X server of our
// own, programs started on it, xdotool for the mouse and keyboard, screenshots
// of windows and the close request a window manager sends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace xsession {

// A child process, killed when still running at destruction.
class ChildProcess {
public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status (as waitpid gives it) once it ended within the limit, else -1.
  int waitFor(std::chrono::milliseconds limit);
  bool running();

private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Xvfb on a display number it picks itself; DISPLAY names it for this process
// and everything it starts from now on.
class VirtualScreen {
public:
  VirtualScreen(int width, int height);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  const std::string& display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs xdotool with the arguments; its standard output. Fails the test when
// xdotool does not exit with 0 and `mayFail` is false.
std::string xdotool(const std::string& arguments, bool mayFail = false);

// A window's title, and the visible top-level windows titled exactly `name`.
std::string windowName(unsigned long window);
std::vector<unsigned long> windowsNamed(const std::string& name);

// The first window of the X11 class, once one exists (or shows, when
// `visibleOnly`); xdotool waits for it. 0 when xdotool fails.
unsigned long findWindowByClass(const std::string& windowClass, bool visibleOnly = false);

// Waits until a visible window of the class shows with the given size; 0 when
// none did within the limit or the owner ended first.
unsigned long waitForWindow(ChildProcess& owner, const std::string& windowClass, int width,
                            int height, std::chrono::milliseconds limit);

// The window's pixels as 0xRRGGBB, row by row.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  // Written as a binary PPM, for a person to look at when the test fails.
  void save(const std::string& path) const;
};
Screenshot screenshot(unsigned long window);

void pause(std::chrono::milliseconds duration);

// Screenshots until one satisfies `shows` or the time is up; the last one taken.
template <typename Condition>
Screenshot waitForScreenshot(unsigned long window, Condition shows, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  Screenshot shot = screenshot(window);
  while (!shows(shot) && std::chrono::steady_clock::now() < end) {
    pause(std::chrono::milliseconds(50));
    shot = screenshot(window);
  }
  return shot;
}

// What a window manager sends when the user clicks a window's close button.
bool requestClose(unsigned long window);

} // namespace xsession
