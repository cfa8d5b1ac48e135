// The desktop of the X server tests: Xvfb, child processes, xdotool, screenshots.
#include "tests/support/x_session.h"

// GoogleTest before Xlib, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

// Gives tests a private X display and lets them act on it from outside the program under test.
// VirtualScreen must come first: it starts Xvfb and puts the display number in DISPLAY, which
// child processes, xdotool and Xlib then pick up from the environment. Each query opens its own
// short-lived connection and reports failure as an empty result, 0 or false, while xdotool
// failures also fail the test unless the caller allows them.
extern char** environ;

namespace xsession {

namespace {

pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  // The pointers lead into argv's strings, which outlive the spawn call; the list must end with a
  // null.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The program is searched for in PATH. A failure comes back as an error number, turned here into
  // the pid -1 that the callers test for.
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// The exit status once the process ended within the limit, else -1.
int reap(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status;
    // The status is the raw wait status: exit code 3 arrives as 768 and needs WEXITSTATUS. A limit
    // of 0 makes exactly one check without sleeping.
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() >= end) return -1;
    pause(std::chrono::milliseconds(20));
  }
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  // Five seconds to end in good order, then a kill that cannot be ignored. The last wait blocks
  // until the process is collected, so no zombie remains.
  if (reap(pid, std::chrono::seconds(5)) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// Windows come and go between listing and querying them; Xlib's default error
// handler would end the whole test process on such a query.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

DisplayConnection connect() {
  // The handler is global to the process, so setting it again at each connection is harmless.
  XSetErrorHandler(ignoreXError);
  return DisplayConnection(XOpenDisplay(nullptr));
}

} // namespace

void pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// ---- Child processes ------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : pid_(spawn(argv, nullptr)) {}

ChildProcess::~ChildProcess() {
  if (running()) stop(pid_);
}

int ChildProcess::waitFor(std::chrono::milliseconds limit) {
  // A process can be collected only once, so its status is kept and later calls return it. A
  // process that never started stays at -1, but running tells it apart by its pid.
  if (pid_ > 0 && status_ == -1) status_ = reap(pid_, limit);
  return status_;
}

bool ChildProcess::running() { return pid_ > 0 && waitFor(std::chrono::milliseconds(0)) == -1; }

// ---- The X server ------------------------------------------------------------------

VirtualScreen::VirtualScreen(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child needs only the write end, on which Xvfb reports the display number it chose.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                "tcp"},
               &actions);
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the write end closed, the read below sees end of file if Xvfb exits without
  // reporting; otherwise it would block forever.
  close(fds[1]);
  // The number comes in two writes, its digits and a newline; Xvfb gives up
  // when the pipe closes before the second, so read the whole line.
  std::string number;
  char c;
  while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // Without a number DISPLAY is left as it was. With "99" it becomes ":99", replacing any earlier
  // value.
  if (number.empty()) return;
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

VirtualScreen::~VirtualScreen() {
  if (pid_ > 0) stop(pid_);
}

// ---- Mouse, keyboard and windows ---------------------------------------------------------

std::string xdotool(const std::string& arguments, bool mayFail) {
  // The line goes through the shell, so callers quote their own arguments. The timeout bounds
  // searches with --sync, which wait for a window to appear; when it strikes, the command counts
  // as failed.
  std::string command = "timeout 20 xdotool " + arguments;
  FILE* f = popen(command.c_str(), "r");
  if (!f) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  int status = pclose(f);
  if (!mayFail && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    ADD_FAILURE() << command << " failed";
  return out;
}

namespace {

// The title as _NET_WM_NAME holds it (SDL's message boxes keep WM_NAME as UTF-8,
// which xdotool's name search does not read), else WM_NAME.
std::string titleOf(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  // The length 1024 is in 32-bit units, so up to 4096 bytes of title are read. A missing property
  // also returns Success, hence the check of data.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return name;
  }
  char* fetched = nullptr;
  if (XFetchName(d, w, &fetched) && fetched) {
    name = fetched;
    XFree(fetched);
  }
  return name;
}

} // namespace

std::string windowName(unsigned long window) {
  DisplayConnection d = connect();
  return d ? titleOf(d.get(), window) : std::string();
}

std::vector<unsigned long> windowsNamed(const std::string& name) {
  std::vector<unsigned long> found;
  DisplayConnection d = connect();
  if (!d) return found;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  // Lists only the direct children of the root window, not windows nested inside them.
  if (!XQueryTree(d.get(), DefaultRootWindow(d.get()), &root, &parent, &children, &count))
    return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    // A window that vanished since the listing makes this call return 0 and is skipped.
    if (XGetWindowAttributes(d.get(), children[i], &a) && a.map_state == IsViewable &&
        titleOf(d.get(), children[i]) == name)
      found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

unsigned long findWindowByClass(const std::string& windowClass, bool visibleOnly) {
  // A search that finds nothing exits with an error, so failure is allowed here and becomes 0. Of
  // several matches the first printed is taken.
  std::istringstream ids(xdotool(std::string("search --sync ") + (visibleOnly ? "--onlyvisible " : "") +
                                     "--class '" + windowClass + "'",
                                 true));
  unsigned long id = 0;
  return ids >> id ? id : 0;
}

unsigned long waitForWindow(ChildProcess& owner, const std::string& windowClass, int width,
                            int height, std::chrono::milliseconds limit) {
  DisplayConnection d = connect();
  if (!d) return 0;
  auto end = std::chrono::steady_clock::now() + limit;
  // Searches at least once, even with a limit of 0, and gives up early when the owner exits. The
  // size check skips other windows of the same class, such as one not yet resized.
  do {
    std::istringstream ids(xdotool("search --onlyvisible --class '" + windowClass + "'", true));
    for (unsigned long id; ids >> id;) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d.get(), id, &a) && a.map_state == IsViewable &&
          a.width == width && a.height == height)
        return id;
    }
    pause(std::chrono::milliseconds(100));
  } while (owner.running() && std::chrono::steady_clock::now() < end);
  return 0;
}

// ---- Screenshots and closing --------------------------------------------------------------

Screenshot screenshot(unsigned long window) {
  Screenshot shot;
  DisplayConnection d = connect();
  XWindowAttributes a;
  if (!d || !XGetWindowAttributes(d.get(), window, &a)) return shot;
  XImage* image = XGetImage(d.get(), window, 0, 0, unsigned(a.width), unsigned(a.height),
                            AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.width = a.width;
  shot.height = a.height;
  shot.pixels.reserve(size_t(a.width) * size_t(a.height));
  // Rows run from the top, so pixel (x, y) is at y * width + x: with width 4, (1, 2) is entry 9.
  // The mask keeps the low 24 bits.
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      shot.pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
  XDestroyImage(image);
  return shot;
}

void Screenshot::save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (uint32_t p : pixels) {
    // Binary PPM wants red, green, blue: 0x112233 is written as 11 22 33.
    const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    out.write(rgb, 3);
  }
}

// Asks the way a window manager does when its close button is pressed, so the program can run its
// own closing code. True means the message was sent, not that the window has closed; wait on the
// process for that.
bool requestClose(unsigned long window) {
  DisplayConnection d = connect();
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(d.get(), window, False, NoEventMask, &e) != 0;
  XFlush(d.get());
  return sent;
}

} // namespace xsession
