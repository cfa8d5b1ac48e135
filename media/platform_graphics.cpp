// The graphics half of the platform runtime: the driver list, opening and
// closing a windowed, scaled or full-screen display on the SDL display layer,
// presenting by the change counters, and the repaint timer of the windowed modes.
#include <atomic>
#include <memory>
#include <string>
#include <system_error>

#include "media/graphics_device.h"
#include "media/input_driver.h"
#include "platform/periodic_timer.h"
#include "platform/sdl_display.h"
#include "platform/window.h"
#include "runtime/platform_runtime.h"

using platform::SdlDisplay;

namespace {

constexpr int kRepaintPeriodMs = 100;

// The front-canvas change counter last presented to the window; the repaint
// timer's thread reads it.
std::atomic<int> lastPresentedCounter{0};
// The back canvas's counter at the last windowed flip.
int backCounterAtFlip = 0;
std::unique_ptr<platform::PeriodicTimer> repaintTimer;
// The display layer of the open device (owned by it).
SdlDisplay* openDisplay = nullptr;

bool windowedMode() { return windowMode == kScaledWindow || windowMode == kWindowed; }

// Full screen on a display of the layer: any mode of the driver's table can be
// set, and the software blitter has every capability.
class SdlModeSetter final : public DisplayModeSetter {
public:
  SdlModeSetter(platform::Window* window, const GfxDriver& driver) : window_(window), driver_(driver) {}
  bool setMode(int width, int height, int depth) override {
    if (!window_ || !driver_.hasMode(width, height, depth)) return false;
    platform::enterFullScreen(*window_, driver_.display.bounds);
    return true;
  }
  void restoreMode() override {
    if (window_) platform::leaveFullScreen(*window_);
  }
  int capabilityScore() override { return 4; }

private:
  platform::Window* window_;
  const GfxDriver& driver_;
};

} // namespace


// ---- Drivers and modes -------------------------------------------------------------

// The list holds the primary display until the first count, then every display.
void PlatformRuntime::enumGfxDrivers() {
  freeGfxDrivers();
  drivers = makeGfxDrivers(platform::listDisplays(secondaryDriversListed));
}

void PlatformRuntime::freeGfxDrivers() { drivers.clear(); }

int PlatformRuntime::countGfxDrivers() {
  if (!secondaryDriversListed) {
    secondaryDriversListed = true;
    enumGfxDrivers(); // the primary stays first, so currentDriver stays valid
  }
  return static_cast<int>(drivers.size());
}

bool PlatformRuntime::getGfxDriverInfo(int driver, std::string& name, bool& has3D) {
  if (drivers.empty()) enumGfxDrivers();
  if (driver < 0 || driver >= static_cast<int>(drivers.size())) return false;
  name = drivers[size_t(driver)].name;
  has3D = drivers[size_t(driver)].has3D();
  return true;
}

int PlatformRuntime::countGfxModes(int driver) {
  if (drivers.empty()) enumGfxDrivers();
  if (driver < 0 || driver >= static_cast<int>(drivers.size())) return 0;
  return static_cast<int>(drivers[size_t(driver)].modes.size());
}

bool PlatformRuntime::getGfxModeInfo(int driver, int mode, int& width, int& height, int& depth,
                                     bool& is3D) {
  if (mode < 0 || mode >= countGfxModes(driver)) return false;
  const GfxDriver& d = drivers[size_t(driver)];
  const GfxMode& m = d.modes[size_t(mode)];
  width = m.width;
  height = m.height;
  depth = m.depth;
  is3D = d.renders(m.depth);
  return true;
}

bool PlatformRuntime::windowed3D() {
  if (drivers.empty()) enumGfxDrivers();
  return !drivers.empty() && drivers[0].renders(drivers[0].desktopDepth());
}

// ---- Opening and closing -----------------------------------------------------------

namespace {

// Every 100 ms, a front canvas drawn on since it was last shown is painted again:
// front-buffer drawing shows without a flip, in a window and in full screen alike
// (where the front store is what the screen shows). The tick only asks; the main
// thread compares again when it paints, so a flip that showed the change in the
// meantime leaves nothing to do. False when no timer thread could start.
bool startRepaintTimer(PlatformRuntime& p, const GraphicsDevice& device) {
  const Canvas* front = device.getFrontCanvas();
  lastPresentedCounter = front->getModified();
  try {
    repaintTimer = std::make_unique<platform::PeriodicTimer>(
        kRepaintPeriodMs, [&p, front, seen = front->getModified()]() mutable {
          const int counter = front->getModified();
          if (counter != seen && counter != lastPresentedCounter)
            p.messages().post({platform::MessageType::Paint, platform::kRepaintTick});
          seen = counter;
        });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// The windowed modes: one store in the desktop's format, shown in the window.
GraphicsDevice* openWindowedGraphics(PlatformRuntime& p, const GfxDriver& driver, int width,
                                     int height) {
  platform::SurfaceDesc desc{width, height, driver.display.desktopLayout, platform::SurfaceMemory::video};
  std::shared_ptr<platform::Surface> store = platform::Surface::create(desc);
  if (!store) return nullptr;
  auto display = std::make_unique<SdlDisplay>(p.window.get(), store, store, driver.display.refreshRate);
  SdlDisplay* layer = display.get();
  auto device = std::make_unique<GraphicsDevice>(&p, std::move(display));
  backCounterAtFlip = device->getBackCanvas()->getModified();
  if (!startRepaintTimer(p, *device)) return nullptr;
  openDisplay = layer;
  return device.release();
}

// Full screen: the mode set on the driver's display, then a flip chain of two
// stores of its size and depth.
GraphicsDevice* openFullscreenGraphics(PlatformRuntime& p, const GfxDriver& driver, int width,
                                       int height, int depth, bool want3D) {
  SdlModeSetter setter(p.window.get(), driver);
  const int chosen = setDisplayMode(setter, width, height, depth, want3D, driver.renderDepths);
  if (!chosen) return nullptr;
  platform::SurfaceDesc desc{width, height, platform::layoutForDepth(chosen), platform::SurfaceMemory::video};
  std::shared_ptr<platform::Surface> front = platform::Surface::create(desc);
  std::shared_ptr<platform::Surface> back = front ? platform::Surface::create(desc) : nullptr;
  if (!back) {
    setter.restoreMode(); // the mode set goes back with the failure
    return nullptr;
  }
  auto display = std::make_unique<SdlDisplay>(p.window.get(), front, back, driver.display.refreshRate);
  SdlDisplay* layer = display.get();
  auto device = std::make_unique<GraphicsDevice>(&p, std::move(display));
  if (!startRepaintTimer(p, *device)) {
    device.reset(); // leaves the mode through the display layer
    return nullptr;
  }
  if (p.input) p.input->acquire();
  openDisplay = layer;
  return device.release();
}

} // namespace

GraphicsDevice* PlatformRuntime::openGraphics(int width, int height, int depth, int driver,
                                              int modeFlags) {
  if (graphics) return nullptr;
  if (drivers.empty()) enumGfxDrivers();
  platformBusy = true;
  const bool windowed = (modeFlags & 1) != 0, scaled = (modeFlags & 2) != 0;
  const int index = windowed ? 0 : driver;
  GraphicsDevice* device = nullptr;
  // A driver outside the list fails like any mode that cannot be set.
  if (index >= 0 && index < static_cast<int>(drivers.size())) {
    currentDriver = index;
    const GfxDriver& d = drivers[size_t(index)];
    if (windowed) {
      device = openWindowedGraphics(*this, d, width, height);
      if (device) {
        windowMode = scaled ? kScaledWindow : kWindowed;
        if (window) {
          if (!pointerVisible) window->showPointer(false);
          platform::styleWindowed(*window, scaled);
          int cw = width, ch = height;
          if (scaled) window->clientSize(cw, ch);
          platform::centreClient(*window, d.display.bounds, cw, ch);
        }
      }
    } else {
      backupWindowState();
      device = openFullscreenGraphics(*this, d, width, height, depth, (modeFlags & 4) != 0);
      if (device)
        windowMode = kFullScreen;
      else
        restoreWindowState();
    }
  }
  if (!device) currentDriver = -1;
  graphics = device;
  platformBusy = false;
  return device;
}

void PlatformRuntime::closeGraphics(GraphicsDevice* device) {
  if (!device || device != graphics) return;
  platformBusy = true;
  if (windowMode == kFullScreen && input) input->unacquire();
  repaintTimer.reset(); // joined: no tick runs after this
  if (!window && openDisplay) openDisplay->forgetWindow(); // the runtime is going
  openDisplay = nullptr;
  delete graphics; // leaves full screen through the display layer
  graphics = nullptr;
  if (windowMode == kFullScreen) restoreWindowState();
  windowMode = kNoDisplay;
  awaitingForeground_ = false; // a hand-over of this display's window is over
  currentDriver = -1;
  platformBusy = false;
}

// ---- Presenting --------------------------------------------------------------------

// The windowed modes copy the front store into the client area: the scaled window
// stretches all of it, the plain window shows its client-sized part. A desktop
// full screen is an ordinary window too and loses what it showed when covered, so
// it shows the front store again.
void PlatformRuntime::paint() {
  if (!openDisplay || !graphics) return;
  const Canvas* front = graphics->getFrontCanvas();
  platform::Rect whole{0, 0, front->getWidth(), front->getHeight()};
  if (windowMode == kWindowed) {
    int cw = 0, ch = 0;
    if (window) window->clientSize(cw, ch);
    openDisplay->present({0, 0, cw, ch}, false);
  } else if (windowMode == kScaledWindow || windowMode == kFullScreen) {
    openDisplay->present(whole, true);
  }
}

void PlatformRuntime::repaint() {
  if (!openDisplay || !graphics) return;
  const int counter = graphics->getFrontCanvas()->getModified();
  if (lastPresentedCounter.exchange(counter) != counter) paint();
}

// Windowed: the front canvas takes the back canvas's counter and the window is
// painted when that counter was not presented yet, or when the back buffer was
// drawn on since the last flip (its counter can equal one presented before).
// Full screen: the stores swap and the new front is shown.
void PlatformRuntime::flip(bool vwait) {
  if (!openDisplay || !graphics) return;
  if (windowedMode()) {
    if (vwait) graphics->vwait();
    Canvas* front = graphics->getFrontCanvas();
    const int counter = graphics->getBackCanvas()->getModified();
    front->setModified(counter);
    const bool backChanged = counter != backCounterAtFlip;
    backCounterAtFlip = counter;
    if (lastPresentedCounter.exchange(counter) != counter || backChanged) paint();
  } else if (windowMode == kFullScreen) {
    // Past a blank the beam is in, then at the start of the next one.
    if (vwait) openDisplay->waitVerticalBlank();
    openDisplay->swapStores();
    const Canvas* front = graphics->getFrontCanvas();
    lastPresentedCounter = front->getModified(); // the repaint timer has nothing new to show
    int result = openDisplay->present({0, 0, front->getWidth(), front->getHeight()}, true);
    if (result != 0) debugLog(("Flip Failed! Return code:" + std::to_string(result & 0x7FFF)).c_str());
  }
}
