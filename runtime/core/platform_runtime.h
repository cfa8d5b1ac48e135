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

#include "platform/video/message_queue.h"
#include "runtime/core/gfx_driver.h"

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

// An object a command module opens through the platform runtime (the audio,
// graphics, input and file-system objects). Each module makes its own and hands
// it over; the runtime knows it only through this interface and frees it.
class PlatformObject {
public:
  virtual ~PlatformObject() = default;
};

// What the pump asks of the open input object: acquiring and releasing the
// devices with the display mode and the focus, and in the windowed modes the
// window's key and mouse messages.
class InputFeed : public PlatformObject {
public:
  virtual void acquire() = 0;
  virtual void unacquire() = 0;
  virtual void wmKeyDown(int key) = 0;
  virtual void wmKeyUp(int key) = 0;
  virtual void wmMouseMove(int x, int y) = 0;
  virtual void wmMouseDown(int button) = 0;
  virtual void wmMouseUp(int button) = 0;
  virtual void wmMouseWheel(int delta) = 0;
};

// What the pump asks of the open display: painting the window, and the repaint
// timer's paint (only when the front canvas changed since it was last shown).
// Freeing it closes the graphics device and leaves its display mode.
class DisplayOutput : public PlatformObject {
public:
  virtual void paint() = 0;
  virtual void repaint() = 0;
};

// One object opened through the platform runtime: the typed view the command
// modules read (an Audio*, an InputDriver*, ...) and the owner the runtime
// frees, which it knows as Interface. Empty while closed.
template <class T, class Interface = PlatformObject> class PlatformSlot {
public:
  T* get() const { return view_; }
  operator T*() const { return view_; }
  T* operator->() const { return view_; }
  T& operator*() const { return *view_; }
  Interface* owner() const { return owner_.get(); }

  // Holds a newly opened object; view lives as long as owner.
  T* hold(T* view, std::unique_ptr<Interface> owner) {
    owner_ = std::move(owner);
    view_ = view;
    return view;
  }
  // Frees the object; the view stays readable while it is being destroyed.
  void reset() {
    owner_.reset();
    view_ = nullptr;
  }

private:
  T* view_ = nullptr;
  std::unique_ptr<Interface> owner_;
};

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
  // Repaints the client area from the open display, if any.
  void paint();
  // The repaint timer's paint: only when the front canvas changed since it was
  // last shown.
  void repaint();
  // Told by the display as it closes: no hand-over of its window is pending.
  void displayClosed();

  // Graphics drivers and display modes (platform_drivers.cpp). Driver and mode
  // indices are 0-based; queries outside the lists give false or 0. Opening,
  // closing and presenting a display belong to the graphics module
  // (media/gfx/display_present.h).
  void enumGfxDrivers();
  void freeGfxDrivers();
  int countGfxDrivers();
  bool getGfxDriverInfo(int driver, std::string& name, bool& has3D);
  int countGfxModes(int driver);
  bool getGfxModeInfo(int driver, int mode, int& width, int& height, int& depth, bool& is3D);
  bool windowed3D();

  // Debugger channel: error and info detach the debugger and end the run.
  void debugError(const char* message);
  void debugInfo(const char* message);
  void debugLog(const char* message);
  void debugStmt(int a, int b);
  void debugEnter(int a, int b, int c);
  void debugLeave();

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
  // The objects the command modules opened (openAudio in media/audio/audio.h,
  // openGraphics in media/gfx/display_present.h, openInput in
  // media/input/input_driver.h, openFileSystem in media/io/file_system.h).
  // The destructor frees those still open: audio, graphics, input.
  PlatformSlot<Audio> audio;
  PlatformSlot<GraphicsDevice, DisplayOutput> graphics;
  PlatformSlot<InputDriver, InputFeed> input;
  PlatformSlot<FileSystem> fileSystem;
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

// The size of the display the mouse is held in: false while no graphics
// device is open. Set by the graphics module; unset means no display.
using InputDisplaySizeQuery = bool (*)(int& width, int& height);
void setInputDisplaySizeQuery(InputDisplaySizeQuery query);
bool inputDisplaySize(int& width, int& height);

PlatformRuntime* createPlatformRuntime(void* instance, const char* parameters, Debugger* debugger,
                                       int windowFlags);
void destroyPlatformRuntime(PlatformRuntime* p);
