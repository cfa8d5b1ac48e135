// Services of the platform runtime: ExecFile's splitting and launching,
// system properties, CallDLL libraries and program timers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/process_launch.h"
#include "runtime/errors.h"
#include "runtime/platform_runtime.h"
#include "runtime/timer.h"

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

namespace {

// Gives each test its own platform runtime. Only one may exist at a time, so TearDown must destroy
// it or the next SetUp would get null. A test that destroys the runtime itself must clear p,
// because TearDown hands p to destroyPlatformRuntime again.
class Services : public ::testing::Test {
protected:
  void SetUp() override {
    p = createPlatformRuntime(nullptr, "", nullptr, 0);
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override { destroyPlatformRuntime(p); }
  PlatformRuntime* p = nullptr;
};

// Polls every 10 ms, so a launched program need not have finished when execFile returns. The file
// is looked for before the clock, so one that already exists counts even if the limit has passed.
bool appearsWithin(const fs::path& file, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

} // namespace

// Only spaces and tabs outside double quotes separate words; a newline or a single quote is an
// ordinary character. Backslashes before a double quote are halved: an even run leaves the quote
// as a delimiter, an odd one makes it literal. So a, three backslashes, a quote and b c give one
// backslash and a literal quote in the first word, and since no quoting was opened, c is a second
// word.
TEST(ExecFile, SplitsWordsAsAWindowsCommandLineWithoutExpanding) {
  struct Case {
    const char* text;
    Words words;
  } cases[] = {
      {"", {}},
      {"  a \t b\nc  ", {"a", "b\nc"}},
      {"'a b' \"c d\" e\\ f", {"'a", "b'", "c d", "e\\", "f"}},
      {"'$HOME' \"$HOME\" * ~ `x` ;ls", {"'$HOME'", "$HOME", "*", "~", "`x`", ";ls"}},
      {"a\"b c\"'d'", {"ab c'd'"}},
      // Backslashes are literal, except in a run that ends at a double quote.
      {"C:\\data\\a.txt \\\\server\\share\\", {"C:\\data\\a.txt", "\\\\server\\share\\"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\\\\"b c", {"a\\\"b", "c"}},
      {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
      {"\"C:\\dir\\\" x", {"C:\\dir\" x"}},
      {"\"a \\\" \\\\ \\$ \\x\"", {"a \" \\\\ \\$ \\x"}},
      {"'it\\s'", {"'it\\s'"}},
      {"\"\" ''", {"", "''"}},
      {"\"unclosed rest", {"unclosed rest"}},
      {"'unclosed rest", {"'unclosed", "rest"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::splitWords(c.text), c.words);
  }
}

// The program is the first word, without its quotes. An unclosed leading quote differs from
// splitWords: the whole text, quote included, becomes the program and no arguments remain.
TEST(ExecFile, TakesTheProgramAndTrimmedArguments) {
  struct Case {
    const char* text;
    const char* program;
    Words arguments;
  } cases[] = {
      {"  \"my dir/run me\"  -a  b  ", "my dir/run me", {"-a", "b"}},
      {"\"lone quote -a b", "\"lone quote -a b", {}},
      {"prog", "prog", {}},
      {"prog x 'y z'", "prog", {"x", "'y", "z'"}},
      {"viewer C:\\data\\a.txt", "viewer", {"C:\\data\\a.txt"}},
      {"\"\"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::Command cmd = platform::parseCommand(c.text);
    EXPECT_EQ(cmd.program, c.program);
    EXPECT_EQ(cmd.arguments, c.arguments);
  }
}

// Each file name holds something a shell would expand, split at or run, so the names arriving
// unchanged on disk show that touch received them as plain words.
TEST_F(Services, ExecFileStartsAProgramWithoutAShell) {
  // The process id keeps test runs at the same time out of each other's directory, which matters
  // for the exact count below.
  fs::path dir = fs::temp_directory_path() / ("tv_exec_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string d = dir.string();
  // The last three paths are unquoted, so this relies on a temporary directory whose own path has
  // no space.
  ASSERT_TRUE(p->execFile("touch \"" + d + "/a b\" \"" + d + "/$HOME\" " + d + "/c;ls " + d +
                          "/`id` " + d + "/back\\slash"));
  for (const char* made : {"a b", "$HOME", "c;ls", "`id`", "back\\slash"})
    EXPECT_TRUE(appearsWithin(dir / made, std::chrono::seconds(10))) << made;
  // Counted only after all five names have appeared, since touch may still be creating them before
  // that. A sixth entry would mean that some word was split or expanded.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);
  fs::remove_all(dir);

  EXPECT_FALSE(p->execFile(""));
  EXPECT_FALSE(p->execFile("   "));
  EXPECT_FALSE(p->execFile("no-such-program-anywhere -x"));
}

TEST_F(Services, SystemProperties) {
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  // Keeps the final slash, as the directory properties do: /opt/t/run becomes /opt/t/.
  std::string appdir = exe.substr(0, exe.rfind('/') + 1);
  for (const char* name : {"appdir", "AppDir", "APPDIR"}) EXPECT_EQ(p->systemProperty(name), appdir);
  EXPECT_EQ(p->systemProperty("CPU"), "Intel");
  EXPECT_EQ(p->systemProperty("os"), "Linux");
  EXPECT_EQ(p->systemProperty("windowsdir"), "/etc/");
  // This directory differs between distributions, so it is checked by finding the C library in it.
  // The name is appended directly, which also needs the trailing slash.
  std::string systemdir = p->systemProperty("systemdir");
  EXPECT_TRUE(fs::exists(systemdir + "libc.so.6")) << systemdir;
  EXPECT_EQ(p->systemProperty("nothing"), "");

  const char* saved = std::getenv("TMPDIR");
  // Copied now, because the setenv calls below may invalidate the pointer getenv returned.
  // Afterwards saved only tells whether the variable was set.
  std::string keep = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(p->systemProperty("TempDir"), "/var/tmp/");
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(p->systemProperty("tempdir"), "/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(p->systemProperty("tempdir"), "/tmp/");
  if (saved) setenv("TMPDIR", keep.c_str(), 1);
}

TEST_F(Services, CallDllLoadsALibraryOnceAndFreesItWithThePlatformRuntime) {
  std::string so = TORVA_USER_LIBRARY;
  // Cuts the three characters of ".so" and puts ".dll" in their place, so libx.so is asked for as
  // libx.dll.
  std::string dll = so.substr(0, so.size() - 3) + ".dll"; // found again as ".so"
  char in[4] = {'a', 'b', 'c', 0}, out[4] = {};
  // Four bytes include the terminating zero, which lets out be compared as a string. The library
  // counts from 1, so a result of 0 can only mean that nothing was called.
  EXPECT_EQ(p->callDll(dll, "tv_count", in, 4, out, 4), 1);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(p->callDll(dll, "tv_count", nullptr, 0, nullptr, 0), 2);
  EXPECT_EQ(p->callDll(dll, "no_such_function", nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(p->callDll("/no/such/library.dll", "tv_count", nullptr, 0, nullptr, 0), 0);
  // No name is the program itself: never loaded, so none of its functions is reached.
  for (const std::string& name : {std::string(), std::string("\0", 1), std::string("\0.dll", 5)})
    EXPECT_EQ(p->callDll(name, "getpid", nullptr, 0, nullptr, 0), 0) << name.size();

  // Destroyed early so that unloading can be observed. RTLD_NOLOAD loads nothing and yields a
  // handle only if the library is still resident.
  destroyPlatformRuntime(p);
  p = nullptr;
  // Loaded once, so freed once leaves it unloaded.
  EXPECT_EQ(dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The period is 1000 / hertz in whole milliseconds, rounded down: 60 gives 16 and 7 gives 142. A
// rate of 1001 would round down to 0, and it is refused with null like a negative one, while 0
// raises tvEx.
TEST_F(Services, TimerPeriodsAndRefusedRates) {
  struct Case {
    int hertz, period;
  } cases[] = {{60, 16}, {7, 142}, {1, 1000}, {1000, 1}};
  for (const Case& c : cases) {
    Timer* t = p->createTimer(c.hertz);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->periodMs(), c.period) << c.hertz;
    EXPECT_TRUE(p->isTimer(t));
    p->freeTimer(t);
    EXPECT_FALSE(p->isTimer(t));
    p->freeTimer(t); // no longer a timer: ignored
  }
  EXPECT_EQ(p->createTimer(1001), nullptr);
  EXPECT_EQ(p->createTimer(-5), nullptr);
  try {
    p->createTimer(0);
    FAIL() << "a rate of 0 must end the run";
  } catch (const tvEx& e) {
    EXPECT_STREQ(e.message, "Integer divide by zero");
  }
}

TEST_F(Services, TimerWaitCountsEveryTickWithoutDrift) {
  // Taken before the timer exists, and elapsedMs is read after wait returns, so the measured span
  // covers the timer's whole life and elapsedMs / 10 is a true upper bound on its ticks.
  auto start = std::chrono::steady_clock::now();
  Timer* t = p->createTimer(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int late = t->wait(); // a tick came: returns at once with all of them
  int elapsedMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start).count());
  EXPECT_GT(late, 1);
  EXPECT_LE(late, elapsedMs / 10);
  // Allows three ticks for scheduling delays: with 305 ms elapsed, 27 to 30 ticks pass.
  EXPECT_GE(late, elapsedMs / 10 - 3);
  EXPECT_GE(t->wait(), 1); // waits for the next tick
  // Timers still alive go with the platform runtime.
}
