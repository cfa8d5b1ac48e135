// The stand-alone executable in a real X server: its hidden main window is
// found by its window class and closed the way a window manager closes it when
// the user asks (WM_DELETE_WINDOW); the program ends at its next pump.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// Waits up to the limit; the exit status, or -1 while it still runs.
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// An X server of our own on a display number it picks itself.
class Xvfb {
public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                  "-nolisten", "tcp"},
                 &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buf[16] = {};
    ssize_t n = pid_ > 0 ? read(fds[0], buf, sizeof buf - 1) : 0;
    close(fds[0]);
    if (n > 0) display_ = ":" + std::to_string(std::atoi(buf));
  }
  ~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (waitFor(pid_, std::chrono::seconds(5)) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};

// The window of the given X11 class, as xdotool finds it (waiting for it to exist).
unsigned long findWindowByClass(const char* windowClass) {
  std::string cmd = std::string("timeout 20 xdotool search --sync --class '") + windowClass + "'";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return 0;
  unsigned long id = 0;
  if (std::fscanf(f, "%lu", &id) != 1) id = 0;
  pclose(f);
  return id;
}

// What a window manager sends when the user clicks the close button.
bool sendDeleteWindow(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

} // namespace

TEST(StandaloneInXServer, ClosingTheWindowEndsTheProgramAtItsNextPump) {
  Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  unsetenv("SDL_AUDIODRIVER");

  pid_t program = spawn({TORVA_STANDALONE});
  ASSERT_GT(program, 0);
  unsigned long window = findWindowByClass("Torva Runtime Class");
  if (window == 0) {
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    FAIL() << "no window of class \"Torva Runtime Class\"";
  }
  EXPECT_EQ(waitFor(program, std::chrono::milliseconds(300)), -1) << "ended before the close";

  ASSERT_TRUE(sendDeleteWindow(server.display(), window));
  int status = waitFor(program, std::chrono::seconds(20));
  if (status == -1) {
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    FAIL() << "still running after its window was closed";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
