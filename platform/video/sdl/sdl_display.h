// The display layer on SDL2: the machine's displays with their modes, the main
// window put into a windowed, scaled or full-screen display, and presenting a
// front store into that window. Full screen is SDL's desktop full screen: the
// stores keep the mode's size and every present stretches them over the screen,
// so any mode of the table can be shown at any of the depths 16, 24 and 32.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/display.h"
#include "platform/video/rect.h"
#include "platform/video/vertical_blank.h"

namespace platform {

class Window;

struct ModeSize {
  int width = 0;
  int height = 0;
  friend auto operator<=>(const ModeSize&, const ModeSize&) = default;
};

// One display as SDL reports it.
struct DisplayInfo {
  int index = 0;               // SDL's display index
  std::string name;
  Rect bounds;                 // where it lies on the desktop
  int refreshRate = 0;         // 0 when unknown
  PixelLayout desktopLayout;   // its desktop's pixels: bytes per pixel x 8 bits
  std::vector<ModeSize> sizes; // the sizes of its modes, ascending
};

inline constexpr const char* kPrimaryDisplayName = "Primary Display Driver";

// The displays, the primary first; only the primary unless all are asked for.
// Empty when SDL's video is not running.
std::vector<DisplayInfo> listDisplays(bool all);

// The mode sizes of a display: the common sizes that fit its desktop and the
// ones SDL lists, ascending by width, then height, without repeats.
std::vector<ModeSize> modeSizes(const ModeSize& desktop, const std::vector<ModeSize>& listed);

// The store layout of a display depth (16, 24 or 32); bitCount 0 for others.
PixelLayout layoutForDepth(int depth);

// The main window as the windowed modes show it: a caption and a close box,
// visible, with a resizable frame for the scaled window.
void styleWindowed(Window& window, bool resizable);
// Puts the client area of the given size at the centre of the screen, its frame
// never above the screen's top.
void centreClient(Window& window, const Rect& screen, int clientWidth, int clientHeight);
// Full screen: a borderless visible window over the whole display, and back.
void enterFullScreen(Window& window, const Rect& displayBounds);
void leaveFullScreen(Window& window);

class SdlDisplay final : public Display {
public:
  // The same store twice for the windowed modes, two of one shape for full
  // screen. Without a window nothing is presented.
  SdlDisplay(Window* window, std::shared_ptr<Surface> front, std::shared_ptr<Surface> back,
             int refreshRate);
  ~SdlDisplay() override;

  std::shared_ptr<Surface> frontSurface() override { return front_; }
  std::shared_ptr<Surface> backSurface() override { return back_; }
  void waitVerticalBlank() override { blank_.waitForBlankStart(); }
  int scanLine() override { return blank_.scanLine(); }
  void restoreDisplayMode() override;

  bool fullScreen() const { return front_ != back_; }
  const VerticalBlank& verticalBlank() const { return blank_; }

  // Copies source (a rectangle of the front store, cut to it) to the top-left of
  // the client area, or stretches it over the whole client area. 0 on success,
  // else SDL's negative result.
  int present(const Rect& source, bool stretch);
  // The full-screen flip: the stores exchange their memory.
  bool swapStores();
  // The window is gone: nothing more is shown or restored.
  void forgetWindow() { window_ = nullptr; }

private:
  Window* window_;
  std::shared_ptr<Surface> front_;
  std::shared_ptr<Surface> back_;
  VerticalBlank blank_;
};

// How many presents reached a window since the process started.
uint64_t displayPresentCount();

} // namespace platform
