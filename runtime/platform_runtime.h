// The one object between a running program and the system: the main window and
// its message pump, pause/resume/end requests, the debugger channel, and the
// services of the core commands (title, command line, shell, properties, user
// libraries, timers). Exactly one exists at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/gfx_driver.h"
#include "platform/message_queue.h"

class Debugger;
class Audio;
class InputDriver;
class GraphicsDevice;
class FileSystem;
class Timer;

namespace platform {
class Window;
class Library;
}

// Display modes of the main window.
enum WindowMode : int { kNoDisplay = 0, kScaledWindow = 1, kWindowed = 2, kFullScreen = 3 };

class PlatformRuntime {
public:
  PlatformRuntime(void* instance, const std::string& parameters, int windowFlags);
  ~PlatformRuntime();
  PlatformRuntime(const PlatformRuntime&) = delete;
  PlatformRuntime& operator=(const PlatformRuntime&) = delete;

  // The pump: false when the program must stop.
  bool idle();
  // Handles one message the pump took: a request, or one for the window.
  void dispatch(const platform::Message& m);
  bool delay(int milliseconds);
  void stop();

  // Requests a host may make from another thread.
  void asyncStop();
  void asyncRun();
  void asyncEnd();

  void suspend();
  void resume();
  void onStopRequest();
  void onRunRequest();

  // Handles one message of the main window; the result is what the system's
  // window procedure would return.
  int windowProc(const platform::Message& m);
  // Repaints the client area from the display (filled in by the display layer).
  void paint();
  // The repaint timer's paint: only when the front canvas changed since it was
  // last shown.
  void repaint();

  // Graphics drivers, display modes and presenting (media/platform_graphics.cpp).
  // Driver and mode indices are 0-based; queries outside the lists give false or 0.
  void enumGfxDrivers();
  void freeGfxDrivers();
  int countGfxDrivers();
  bool getGfxDriverInfo(int driver, std::string& name, bool& has3D);
  int countGfxModes(int driver);
  bool getGfxModeInfo(int driver, int mode, int& width, int& height, int& depth, bool& is3D);
  bool windowed3D();
  // modeFlags: 1 windowed, 2 scaled window (with 1), 4 able to carry a 3D device.
  GraphicsDevice* openGraphics(int width, int height, int depth, int driver, int modeFlags);
  void closeGraphics(GraphicsDevice* device);
  void flip(bool vwait);

  // Debugger channel: error and info detach the debugger and end the run.
  void debugError(const char* message);
  void debugInfo(const char* message);
  void debugLog(const char* message);
  void debugStmt(int a, int b);
  void debugEnter(int a, int b, int c);
  void debugLeave();

  Audio* openAudio(int flags);
  void closeAudio(Audio* a);
  InputDriver* openInput(int flags);
  void closeInput(InputDriver* i);
  FileSystem* openFileSystem(int flags);
  void closeFileSystem(FileSystem* f);

  void backupWindowState();
  void restoreWindowState();
  void moveMouse(int x, int y);
  void setPointerVisible(bool visible);

  // Services of the core commands.
  void setTitle(const std::string& title, const std::string& closePrompt);
  std::string commandLine() const { return parameters; }
  bool execFile(const std::string& command);
  std::string systemProperty(const std::string& name);
  int callDll(const std::string& library, const std::string& function, void* in, int inSize,
              void* out, int outSize);
  Timer* createTimer(int hertz);
  void freeTimer(Timer* t);
  bool isTimer(const Timer* t) const;

  platform::MessageQueue& messages() { return queue_; }

  std::unique_ptr<platform::Window> window; // null when no video driver could start
  void* instance = nullptr;
  Audio* audio = nullptr;
  std::unique_ptr<InputDriver> input;
  GraphicsDevice* graphics = nullptr;
  FileSystem* fileSystem = nullptr;
  int savedWindowRect[4] = {0, 0, 0, 0};
  uint32_t savedWindowStyle = 0;
  std::string parameters;
  bool pointerVisible = true;
  std::string title;
  std::string closePrompt;
  bool secondaryDriversListed = false;
  std::vector<GfxDriver> drivers;
  int currentDriver = -1; // index into drivers of the open display's driver

private:
  Debugger* takeDebugger();
  int defaultProc(const platform::Message& m);
  void fullScreenProc(const platform::Message& m);
  int windowedProc(const platform::Message& m);

  // Suspension: the latest stop or run request (from the host or the Stop
  // command), and in full screen whether a run request has asked for the
  // foreground that the window system has not yet given back.
  bool hostStopped_ = false;
  bool awaitingForeground_ = false;

  platform::MessageQueue queue_;
  std::map<Timer*, std::unique_ptr<Timer>> timers_; // keyed by handle, in address order
  std::map<std::string, std::unique_ptr<platform::Library>> libraries_;
};

// Process-wide state of the platform runtime.
extern PlatformRuntime* platformRuntimeInstance;
extern std::atomic<Debugger*> hostDebugger;
extern std::atomic<bool> programRunning;
extern bool programSuspended;
extern bool platformBusy;
extern int windowMode;

// Pumps the messages once; when the program must stop, ends it with a tvEx
// without a message. The step every waiting or presenting command takes.
void pumpOrStop();

PlatformRuntime* createPlatformRuntime(void* instance, const char* parameters, Debugger* debugger,
                                       int windowFlags);
void destroyPlatformRuntime(PlatformRuntime* p);

// The millisecond clock: monotonic, wrapping at 2^32.
uint32_t platformMilliseconds();
