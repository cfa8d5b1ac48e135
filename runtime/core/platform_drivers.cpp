// Graphics drivers and display modes as the platform runtime lists them: the
// primary display when it starts, every display once a program counts them.
#include "runtime/core/platform_runtime.h"

#include "platform/video/sdl/sdl_display.h"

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
