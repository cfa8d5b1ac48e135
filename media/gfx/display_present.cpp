// The presenting half of the display: opening and closing a windowed, scaled or
// full-screen display on the SDL display layer, presenting by the change
// counters, and the repaint timer of the windowed modes.
#include "media/gfx/display_present.h"

#include <atomic>
#include <memory>
#include <string>
#include <system_error>

#include "media/gfx/graphics_device.h"
#include "media/input/input_driver.h"
#include "platform/system/periodic_timer.h"
#include "platform/video/sdl/sdl_display.h"
#include "platform/video/sdl/window.h"
#include "runtime/core/platform_runtime.h"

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
std::unique_ptr<GraphicsDevice> openWindowedGraphics(PlatformRuntime& p, const GfxDriver& driver,
                                                     int width, int height) {
  platform::SurfaceDesc desc{width, height, driver.display.desktopLayout, platform::SurfaceMemory::video};
  std::shared_ptr<platform::Surface> store = platform::Surface::create(desc);
  if (!store) return nullptr;
  auto display = std::make_unique<SdlDisplay>(p.window.get(), store, store, driver.display.refreshRate);
  SdlDisplay* layer = display.get();
  auto device = std::make_unique<GraphicsDevice>(&p, std::move(display));
  backCounterAtFlip = device->getBackCanvas()->getModified();
  if (!startRepaintTimer(p, *device)) return nullptr;
  openDisplay = layer;
  return device;
}

// Full screen: the mode set on the driver's display, then a flip chain of two
// stores of its size and depth.
std::unique_ptr<GraphicsDevice> openFullscreenGraphics(PlatformRuntime& p, const GfxDriver& driver,
                                                       int width, int height, int depth,
                                                       bool want3D) {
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
  return device;
}

// The open display as the platform runtime holds it: it owns the graphics
// device, repaints the window, and closes the device when it goes.
class PresentedDisplay final : public DisplayOutput {
public:
  PresentedDisplay(PlatformRuntime& p, std::unique_ptr<GraphicsDevice> device)
      : p_(p), device_(std::move(device)) {}
  ~PresentedDisplay() override;
  void paint() override;
  void repaint() override;

private:
  PlatformRuntime& p_;
  std::unique_ptr<GraphicsDevice> device_;
};

PresentedDisplay::~PresentedDisplay() {
  platformBusy = true;
  if (windowMode == kFullScreen && p_.input) p_.input->unacquire();
  repaintTimer.reset(); // joined: no tick runs after this
  if (!p_.window && openDisplay) openDisplay->forgetWindow(); // the runtime is going
  openDisplay = nullptr;
  device_.reset(); // leaves full screen through the display layer
  if (windowMode == kFullScreen) p_.restoreWindowState();
  windowMode = kNoDisplay;
  p_.displayClosed(); // a hand-over of this display's window is over
  p_.currentDriver = -1;
  platformBusy = false;
}

// The windowed modes copy the front store into the client area: the scaled window
// stretches all of it, the plain window shows its client-sized part. A desktop
// full screen is an ordinary window too and loses what it showed when covered, so
// it shows the front store again.
void PresentedDisplay::paint() {
  if (!openDisplay) return;
  const Canvas* front = device_->getFrontCanvas();
  platform::Rect whole{0, 0, front->getWidth(), front->getHeight()};
  if (windowMode == kWindowed) {
    int cw = 0, ch = 0;
    if (p_.window) p_.window->clientSize(cw, ch);
    openDisplay->present({0, 0, cw, ch}, false);
  } else if (windowMode == kScaledWindow || windowMode == kFullScreen) {
    openDisplay->present(whole, true);
  }
}

void PresentedDisplay::repaint() {
  if (!openDisplay) return;
  const int counter = device_->getFrontCanvas()->getModified();
  if (lastPresentedCounter.exchange(counter) != counter) paint();
}

} // namespace

GraphicsDevice* openGraphics(PlatformRuntime& p, int width, int height, int depth, int driver,
                             int modeFlags) {
  if (p.graphics) return nullptr;
  if (p.drivers.empty()) p.enumGfxDrivers();
  platformBusy = true;
  const bool windowed = (modeFlags & 1) != 0, scaled = (modeFlags & 2) != 0;
  const int index = windowed ? 0 : driver;
  std::unique_ptr<GraphicsDevice> device;
  // A driver outside the list fails like any mode that cannot be set.
  if (index >= 0 && index < static_cast<int>(p.drivers.size())) {
    p.currentDriver = index;
    const GfxDriver& d = p.drivers[size_t(index)];
    if (windowed) {
      device = openWindowedGraphics(p, d, width, height);
      if (device) {
        windowMode = scaled ? kScaledWindow : kWindowed;
        if (p.window) {
          if (!p.pointerVisible) p.window->showPointer(false);
          platform::styleWindowed(*p.window, scaled);
          int cw = width, ch = height;
          if (scaled) p.window->clientSize(cw, ch);
          platform::centreClient(*p.window, d.display.bounds, cw, ch);
        }
      }
    } else {
      p.backupWindowState();
      device = openFullscreenGraphics(p, d, width, height, depth, (modeFlags & 4) != 0);
      if (device)
        windowMode = kFullScreen;
      else
        p.restoreWindowState();
    }
  }
  GraphicsDevice* view = device.get();
  if (device)
    p.graphics.hold(view, std::make_unique<PresentedDisplay>(p, std::move(device)));
  else
    p.currentDriver = -1;
  platformBusy = false;
  return view;
}

void closeGraphics(PlatformRuntime& p, GraphicsDevice* device) {
  if (!device || device != p.graphics.get()) return;
  p.graphics.reset();
}

// ---- Presenting --------------------------------------------------------------------

// Windowed: the front canvas takes the back canvas's counter and the window is
// painted when that counter was not presented yet, or when the back buffer was
// drawn on since the last flip (its counter can equal one presented before).
// Full screen: the stores swap and the new front is shown.
void flip(PlatformRuntime& p, bool vwait) {
  GraphicsDevice* graphics = p.graphics.get();
  if (!openDisplay || !graphics) return;
  if (windowedMode()) {
    if (vwait) graphics->vwait();
    Canvas* front = graphics->getFrontCanvas();
    const int counter = graphics->getBackCanvas()->getModified();
    front->setModified(counter);
    const bool backChanged = counter != backCounterAtFlip;
    backCounterAtFlip = counter;
    if (lastPresentedCounter.exchange(counter) != counter || backChanged) p.paint();
  } else if (windowMode == kFullScreen) {
    // Past a blank the beam is in, then at the start of the next one.
    if (vwait) openDisplay->waitVerticalBlank();
    openDisplay->swapStores();
    const Canvas* front = graphics->getFrontCanvas();
    lastPresentedCounter = front->getModified(); // the repaint timer has nothing new to show
    int result = openDisplay->present({0, 0, front->getWidth(), front->getHeight()}, true);
    if (result != 0) p.debugLog(("Flip Failed! Return code:" + std::to_string(result & 0x7FFF)).c_str());
  }
}
