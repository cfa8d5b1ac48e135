// The text console: every command but Locate draws on the front buffer, whatever
// the current buffer is, between a begin step (a window first when no display
// mode was set; the buffer's placement state saved and cleared; scrolling) and
// an end step (the state put back; the message pump).
#include "media/gfx/text_console.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "media/gfx/canvas.h"
#include "media/gfx/font.h"
#include "media/gfx/graphics_device.h"
#include "media/gfx/graphics_module.h"
#include "media/input/input_driver.h"
#include "media/input/keyboard.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"
#include "platform/system/clock.h"

namespace {

GraphicsModuleState& state = graphicsState;
uint32_t (*consoleClock)() = platform::milliseconds;

// The front buffer's placement state while the console draws on it.
struct SavedPlacement {
  int originX = 0, originY = 0, handleX = 0, handleY = 0;
  int viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
};
SavedPlacement saved;

int fontHeight() { return state.currentFont ? state.currentFont->getHeight() : 0; }
int textWidth(std::string_view s) { return state.currentFont ? state.currentFont->stringWidth(s) : 0; }

Canvas& consoleBegin() {
  if (!state.graphicsSet) setGraphicsMode(400, 300, 0, 1); // a 400 x 300 window
  Canvas& f = *activeGraphicsDevice->getFrontCanvas();
  f.lock();
  f.unlock();
  f.getOrigin(saved.originX, saved.originY);
  f.getHandle(saved.handleX, saved.handleY);
  f.getViewport(saved.viewX, saved.viewY, saved.viewWidth, saved.viewHeight);
  f.setOrigin(0, 0);
  f.setHandle(0, 0);
  f.setViewport(0, 0, f.getWidth(), f.getHeight());
  if (&f != state.currentBuffer) {
    f.setFont(state.currentFont);
    f.setColor(state.currentColor);
  }
  // A line that would not fit moves the display up by what it lacks.
  const int height = fontHeight(), overflow = state.cursorY + height - f.getHeight();
  if (overflow > 0) {
    state.cursorY = f.getHeight() - height;
    f.blit(0, 0, f, 0, overflow, f.getWidth(), f.getHeight() - overflow, true);
    f.setColor(state.currentClsColor);
    f.rect(0, f.getHeight() - overflow, f.getWidth(), overflow, true);
    f.setColor(state.currentColor);
  }
  return f;
}

void consoleEnd(Canvas& f) {
  f.setViewport(saved.viewX, saved.viewY, saved.viewWidth, saved.viewHeight);
  f.setHandle(saved.handleX, saved.handleY);
  f.setOrigin(saved.originX, saved.originY);
  if (&f == state.currentBuffer) f.setColor(state.currentColor);
  pumpOrStop();
}

// ---- Input's line editor ---------------------------------------------------------------

enum EditKey : int {
  kHome = 1, kEnd = 2, kDelete = 4, kBackspace = 8, kEnter = 13, kEscape = 27, kRight = 30, kLeft = 31,
};

class LineEditor {
public:
  // The band of the front buffer at the cursor row, prompt included, is saved
  // in the top band of the console canvas.
  LineEditor(Canvas& front, Canvas& scratch)
      : f_(front), scratch_(scratch), font_(*state.currentFont), height_(font_.getHeight()) {
    InputDriver* input = activePlatformRuntime->input.get();
    input_ = input;
    keyboard_ = input ? input->getKeyboard() : nullptr;
    scratch_.blit(0, 0, f_, 0, state.cursorY, f_.getWidth(), height_, true);
  }

  // Edits until Enter; an empty line when the program must stop.
  std::string run() {
    for (bool finished = false; !finished;) {
      finished = apply(waitForCharacter());
      redraw();
    }
    return line_;
  }

private:
  // Blinks the cursor until a key gives a character, or a held key repeats;
  // 0 when the pump says the program must stop.
  int waitForCharacter() {
    const int x = state.cursorX + font_.stringWidth(std::string_view(line_).substr(0, pos_));
    const int cursorWidth = font_.getCharWidth(pos_ < line_.size() ? static_cast<unsigned char>(line_[pos_]) : 'X');
    const uint32_t blinkStart = consoleClock();
    uint32_t lastPhase = ~0u;
    while (activePlatformRuntime->idle()) {
      const uint32_t now = consoleClock();
      const uint32_t phase = (now - blinkStart) / 320;
      if (phase != lastPhase) {
        lastPhase = phase;
        drawCursor(x, cursorWidth, (phase & 1) == 0);
      }
      if (keyboard_) {
        const int key = keyboard_->getKey();
        if (const int c = key ? input_->toAscii(key) : 0) {
          repeatKey_ = key, repeatDelay_ = 280, repeatTime_ = now;
          return c;
        }
        if (repeatKey_) {
          if (!keyboard_->keyDown(repeatKey_)) {
            repeatKey_ = 0;
          } else if (now - repeatTime_ > repeatDelay_) {
            if (const int c = input_->toAscii(repeatKey_)) {
              repeatTime_ += repeatDelay_, repeatDelay_ = 40;
              return c;
            }
          }
        }
      }
      activePlatformRuntime->delay(20);
    }
    return 0;
  }

  // On: the cell in the inverse of the clear colour, the character in the
  // clear colour. Off: the saved background, the character in the drawing colour.
  void drawCursor(int x, int width, bool on) {
    const int y = state.cursorY;
    uint32_t textColor = state.currentColor;
    if (on) {
      f_.setColor(state.currentClsColor ^ 0xFFFFFFu);
      f_.rect(x, y, width, height_, true);
      textColor = state.currentClsColor;
    } else {
      f_.blit(x, y, scratch_, x, 0, width, height_, true);
    }
    f_.setColor(textColor);
    if (pos_ < line_.size()) f_.text(x, y, std::string_view(line_).substr(pos_, 1));
  }

  // True when the line is finished.
  bool apply(int c) {
    switch (c) {
    case 0: line_.clear(); return true;
    case kEnter: return true;
    case kEscape: line_.clear(), pos_ = 0; break;
    case kRight: pos_ += pos_ < line_.size() ? 1 : 0; break;
    case kLeft: pos_ -= pos_ > 0 ? 1 : 0; break;
    case kBackspace:
      if (pos_ > 0) line_.erase(--pos_, 1);
      break;
    case kDelete:
      if (pos_ < line_.size()) line_.erase(pos_, 1);
      break;
    case kHome: pos_ = 0; break;
    case kEnd: pos_ = line_.size(); break;
    default:
      if (font_.isPrintable(c)) line_.insert(pos_++, 1, static_cast<char>(c));
      break;
    }
    return false;
  }

  // The saved background with the line on it, into the second band of the
  // console canvas and from there onto the front buffer; the cursor is off.
  void redraw() {
    scratch_.blit(0, height_, scratch_, 0, 0, scratch_.getWidth(), height_, true);
    scratch_.setColor(state.currentColor);
    scratch_.text(state.cursorX, height_, line_);
    f_.blit(0, state.cursorY, scratch_, 0, height_, f_.getWidth(), height_, true);
  }

  Canvas& f_;
  Canvas& scratch_;
  Font& font_;
  const int height_;
  InputDriver* input_ = nullptr;
  Keyboard* keyboard_ = nullptr;
  std::string line_;
  size_t pos_ = 0;
  int repeatKey_ = 0;
  uint32_t repeatDelay_ = 0;
  uint32_t repeatTime_ = 0;
};

// The console canvas: kept while it is as wide as the front buffer and two
// lines high, else made again; null when it cannot be made.
Canvas* consoleCanvas(const Canvas& front) {
  GraphicsDevice& device = *activeGraphicsDevice;
  Canvas*& c = state.consoleCanvas;
  const int height = 2 * fontHeight();
  if (c && (c->getWidth() < front.getWidth() || c->getHeight() < height)) {
    device.freeCanvas(c);
    c = nullptr;
  }
  if (!c) c = device.createCanvas(front.getWidth(), height, 0);
  return c;
}

// ---- Commands -------------------------------------------------------------------------------

void Write(RuntimeString* text) {
  StringArg s(text);
  Canvas& f = consoleBegin();
  f.text(state.cursorX, state.cursorY, s.str());
  state.cursorX += textWidth(s.str());
  consoleEnd(f);
}

void Print(RuntimeString* text) {
  StringArg s(text);
  Canvas& f = consoleBegin();
  f.text(state.cursorX, state.cursorY, s.str());
  state.cursorX = 0;
  state.cursorY += fontHeight();
  consoleEnd(f);
}

RuntimeString* Input(RuntimeString* prompt) {
  StringArg p(prompt);
  Canvas& f = consoleBegin();
  Canvas* scratch = state.currentFont ? consoleCanvas(f) : nullptr;
  if (!scratch) {
    consoleEnd(f);
    return newString();
  }
  f.text(state.cursorX, state.cursorY, p.str());
  state.cursorX += textWidth(p.str());
  scratch->setFont(state.currentFont);
  scratch->setColor(state.currentColor);
  std::string line = LineEditor(f, *scratch).run();
  state.cursorX = 0;
  state.cursorY += fontHeight();
  consoleEnd(f);
  return newString(std::move(line));
}

void Locate(int x, int y) {
  if (!activeGraphicsDevice) return;
  const Canvas& f = *activeGraphicsDevice->getFrontCanvas();
  state.cursorX = std::clamp(x, 0, f.getWidth());
  state.cursorY = std::clamp(y, 0, f.getHeight());
}

} // namespace

void setConsoleClock(uint32_t (*clock)()) { consoleClock = clock ? clock : platform::milliseconds; }

void linkConsoleCommands(torva::RegisterCallback reg) {
  TV_REGISTER(reg, "Write$string", Write);
  TV_REGISTER(reg, "Print$string=\"\"", Print);
  TV_REGISTER(reg, "$Input$prompt=\"\"", Input);
  TV_REGISTER(reg, "Locate%x%y", Locate);
}
