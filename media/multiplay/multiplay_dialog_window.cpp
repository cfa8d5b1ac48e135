// The window of the "Start Multiplayer Game" dialog: a modal window whose
// controls (labels, a drop-down list, a list box, an edit field and two push
// buttons) are drawn on a canvas of a private graphics device and presented
// into the window. Its modal loop feeds the dialog's procedure the clicks,
// keys, the close box and the refresh timer.
#include <algorithm>
#include <memory>

#include "media/gfx/canvas.h"
#include "media/gfx/font.h"
#include "media/gfx/graphics_device.h"
#include "media/multiplay/multiplay_dialog.h"
#include "platform/system/clock.h"
#include "platform/video/display.h"
#include "platform/video/modal_window.h"
#include "platform/video/sdl/message_box.h"

namespace multiplay {

namespace {

// Dialog units of an 8-point sans face: 4 across and 8 down per character cell.
constexpr int dx(int units) { return units * 3 / 2; }
// Eight units make 13 pixels, and adding 4 before the division rounds to the nearest: dy(22) is
// 290 / 8, which gives 36.
constexpr int dy(int units) { return (units * 13 + 4) / 8; }

constexpr int kWidth = dx(190), kHeight = dy(199);

struct Box {
  int x, y, w, h;
  // The right and bottom edges lie outside, so boxes that touch never both claim a pixel.
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

constexpr Box kConnectionField{dx(10), dy(22), dx(170), 21};
// The open list may reach down to 36 + 98 = 134 pixels, which covers part of the games list.
constexpr int kConnectionDropBottom = dy(22) + dy(60);
constexpr Box kGameBox{dx(10), dy(53), dx(170), dy(82)};
// dy(12) is 20; the extra pixel gives this field the 21-pixel height of the connection field.
constexpr Box kNameBox{dx(10), dy(155), dx(170), dy(12) + 1};
constexpr Box kCreateBox{dx(10), dy(178), dx(67), dy(14)};
constexpr Box kCancelBox{dx(135), dy(178), dx(45), dy(14)};

constexpr uint32_t kFace = 0xFFD4D0C8, kShadow = 0xFF808080, kDark = 0xFF404040, kLight = 0xFFFFFFFF;
constexpr uint32_t kText = 0xFF000000, kGrayText = 0xFF808080, kSelection = 0xFF0A246A;

enum class Focus { none, connections, games, name };

// Paints the controls and turns raw input into the dialog's commands. The lists, the name and the
// enabled flags live in NetGameDialog; this class keeps only what belongs to the view, such as
// focus, the open list, the held button and the tick time.
class DialogWindow {
public:
  DialogWindow(NetGameDialog& dialog, platform::ModalWindow& window)
      : dialog_(dialog), window_(window),
        device_(nullptr, std::make_unique<platform::NullDisplay>(kWidth, kHeight)),
        canvas_(*device_.getBackCanvas()) {
    font_ = device_.loadFont("MS Sans Serif", 13, 0);
    if (!font_) font_ = device_.getDefaultFont();
    canvas_.setFont(font_);
    // Messages go through the modal window while this view exists. The held button is let go
    // first, since its release may not arrive here once a box is up.
    dialog_.showMessage = [this](const char* caption, const char* text) {
      pressed_ = 0;
      window_.showMessage(caption, text);
    };
  }

  // The handler above captures this object, and the dialog outlives it, so the handler must be
  // replaced before the view goes.
  ~DialogWindow() { dialog_.showMessage = platform::showMessageBox; }

  void run() {
    draw();
    while (!dialog_.ended()) {
      const uint32_t now = platform::milliseconds();
      // A timer that has just started counts from now; an old lastTick_ would make it fire at
      // once.
      if (dialog_.timerRunning() && !timerWasRunning_) lastTick_ = now;
      timerWasRunning_ = dialog_.timerRunning();
      int wait = 100;
      // With the last tick at 5000 and now at 5400 the wait is 600 ms. At 6200 the difference
      // becomes -200 after the cast and is clamped to 0.
      if (timerWasRunning_) wait = std::clamp(int(lastTick_ + kRefreshMs - now), 0, kRefreshMs);
      platform::ModalMessage m;
      if (window_.waitMessage(m, wait)) {
        // Waiting messages are drained before the next draw, so a burst of input costs one
        // repaint. The loop stops as soon as one of them ends the dialog.
        do handle(m);
        while (!dialog_.ended() && window_.pollMessage(m));
      }
      // Both flags are needed: a message may have stopped the timer, or started it in this pass,
      // when lastTick_ is not yet set for it. After a long stall timer() runs once, not once for
      // each missed second.
      if (timerWasRunning_ && dialog_.timerRunning() && platform::milliseconds() - lastTick_ >= kRefreshMs) {
        lastTick_ = platform::milliseconds();
        dialog_.timer();
      }
      if (!dialog_.ended()) draw();
    }
  }

private:
  NetDialogControls& controls() { return dialog_.controls(); }

  // ---- Input ----

  void handle(const platform::ModalMessage& m) {
    using platform::ModalMessageType;
    switch (m.type) {
    case ModalMessageType::close: dialog_.close(); break;
    case ModalMessageType::buttonDown: mouseDown(m.x, m.y, m.clicks); break;
    case ModalMessageType::buttonUp: mouseUp(m.x, m.y); break;
    case ModalMessageType::text:
      if (focus_ == Focus::name && controls().nameEnabled) typeText(m.text.c_str());
      break;
    case ModalMessageType::keyDown: keyDown(m.key); break;
    case ModalMessageType::none: break;
    }
  }

  int lineHeight() const { return font_->getHeight() + 2; }

  Box dropList() {
    const int rows = int(controls().connections.items.size());
    const Box f = kConnectionField;
    // One pixel of border above and below accounts for the 2. A long list is cut at the drop
    // limit.
    return {f.x, f.y + f.h, f.w, std::min(rows * lineHeight() + 2, kConnectionDropBottom - f.y - f.h)};
  }

  void setFocus(Focus f) {
    focus_ = f;
    // Text input is on only while the name field has the focus.
    window_.setTextInput(f == Focus::name);
  }

  void selectConnection(int i) {
    NetListControl& c = controls().connections;
    // Choosing the current entry again sends nothing, so an open connection is not torn down and
    // set up anew.
    if (i < 0 || i >= int(c.items.size()) || i == c.selection) return;
    // The index must be stored before the command, because the dialog reads it from the controls.
    c.selection = i;
    dialog_.command(kConnectionBox, kSelectionChanged);
  }

  void mouseDown(int x, int y, int clicks) {
    // While the list is open it takes the next click wherever it falls: the list closes, and a
    // control beneath it does not react.
    if (dropped_) {
      dropped_ = false;
      const Box list = dropList();
      // The 1 skips the border. With 15-pixel lines, a click 31 pixels down gives 30 / 15 = 2, the
      // third row.
      if (list.contains(x, y)) selectConnection((y - list.y - 1) / lineHeight());
      return;
    }
    if (kConnectionField.contains(x, y) && controls().connections.enabled) {
      setFocus(Focus::connections);
      dropped_ = true;
    } else if (kGameBox.contains(x, y) && controls().games.enabled) {
      setFocus(Focus::games);
      NetListControl& g = controls().games;
      const int row = (y - kGameBox.y - 2) / lineHeight();
      if (row >= 0 && row < int(g.items.size())) {
        // The row is set on the second click too, since a refresh between the two clicks may have
        // cleared the selection that joining reads.
        g.selection = row;
        if (clicks >= 2) dialog_.command(kGameList, kDoubleClicked);
      }
    } else if (kNameBox.contains(x, y) && controls().nameEnabled) {
      setFocus(Focus::name);
    } else if (kCreateBox.contains(x, y) && controls().createEnabled) {
      // Pressing only arms the button; mouseUp sends the command if the release is still over it,
      // so dragging off cancels.
      pressed_ = kCreateButton;
    } else if (kCancelBox.contains(x, y)) {
      pressed_ = kCancelButton;
    }
  }

  void mouseUp(int x, int y) {
    const int button = pressed_;
    pressed_ = 0;
    if (button == kCreateButton && kCreateBox.contains(x, y)) dialog_.command(kCreateButton, kClicked);
    if (button == kCancelButton && kCancelBox.contains(x, y)) dialog_.command(kCancelButton, kClicked);
  }

  void typeText(const char* utf8) {
    // The font draws Windows-1252 bytes: ASCII and Latin-1 letters pass, others are dropped.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
      unsigned code = *p++;
      if (code >= 0x80) {
        // Only a two-byte sequence is decoded. For any other lead byte the continuation bytes are
        // skipped as well. The terminating zero is no continuation byte, so a cut-off sequence
        // does not read past the end.
        if ((code & 0xE0) != 0xC0 || (*p & 0xC0) != 0x80) {
          while ((*p & 0xC0) == 0x80) ++p;
          continue;
        }
        // For example, C3 A9 gives 3 << 6 | 0x29 = 0xE9, one byte in the name.
        code = (code & 0x1F) << 6 | (*p++ & 0x3F);
      }
      if (code >= 0x20) controls().name += char(code);
    }
  }

  void keyDown(platform::ModalKey key) {
    using platform::ModalKey;
    if (focus_ == Focus::name && controls().nameEnabled) {
      std::string& name = controls().name;
      // typeText stores one byte per letter, so removing a byte removes a whole letter.
      if (key == ModalKey::backspace && !name.empty()) name.pop_back();
      if (key == ModalKey::enter) dialog_.command(kNameEdit, kClicked);
    } else if (focus_ == Focus::connections && controls().connections.enabled) {
      const int at = controls().connections.selection;
      // Each arrow press switches the connection at once. From -1 both keys lead to entry 0, and a
      // step past the end is refused by selectConnection.
      if (key == ModalKey::down) selectConnection(at + 1);
      if (key == ModalKey::up) selectConnection(std::max(at - 1, 0));
    } else if (focus_ == Focus::games && controls().games.enabled) {
      NetListControl& g = controls().games;
      // The arrows only move the selection, from -1 to row 0 at first; joining still takes a
      // double click.
      if (key == ModalKey::down && g.selection + 1 < int(g.items.size())) ++g.selection;
      if (key == ModalKey::up && g.selection > 0) --g.selection;
    }
    // Escape does nothing: only Cancel and the close box end the dialog.
  }

  // ---- Drawing ----

  void fill(const Box& b, uint32_t argb) {
    canvas_.setColor(argb);
    canvas_.rect(b.x, b.y, b.w, b.h, true);
  }

  void frame(const Box& b, uint32_t topLeft, uint32_t bottomRight) {
    canvas_.setColor(topLeft);
    canvas_.line(b.x, b.y, b.x + b.w - 1, b.y);
    canvas_.line(b.x, b.y, b.x, b.y + b.h - 1);
    // The second colour is drawn later, so it covers the corners that both pairs of lines share.
    canvas_.setColor(bottomRight);
    canvas_.line(b.x, b.y + b.h - 1, b.x + b.w - 1, b.y + b.h - 1);
    canvas_.line(b.x + b.w - 1, b.y, b.x + b.w - 1, b.y + b.h - 1);
  }

  void sunken(const Box& b, uint32_t inside) {
    fill(b, inside);
    frame(b, kShadow, kLight);
    // The two rings take 2 pixels on each side, which is why contents are inset by at least 2.
    frame({b.x + 1, b.y + 1, b.w - 2, b.h - 2}, kDark, kFace);
  }

  void text(const Box& clip, int x, int y, const std::string& s, uint32_t argb) {
    canvas_.setViewport(clip.x, clip.y, clip.w, clip.h);
    canvas_.setColor(argb);
    canvas_.text(x, y, s);
    // The clip is lifted again so that later fills and frames can reach the whole canvas.
    canvas_.setViewport(0, 0, kWidth, kHeight);
  }

  void label(int x, int y, const char* s) { text({0, 0, kWidth, kHeight}, dx(x), dy(y), s, kText); }

  void rows(const Box& inner, const NetListControl& list, int first) {
    const int h = lineHeight();
    for (int i = 0; i < int(list.items.size()); ++i) {
      const int y = inner.y + (i - first) * h;
      // A row that starts inside but runs over the bottom is still drawn, with its text clipped to
      // the box.
      if (y >= inner.y + inner.h) break;
      // A disabled list shows no selection bar and grey text, as with the row that says no games
      // were found.
      const bool selected = i == list.selection && list.enabled;
      if (selected) fill({inner.x, y, inner.w, h}, kSelection);
      text(inner, inner.x + 2, y + 1, list.items[size_t(i)],
           selected ? kLight : list.enabled ? kText : kGrayText);
    }
  }

  void button(const Box& b, const char* caption, bool enabled, bool down) {
    fill(b, kFace);
    if (down) {
      frame(b, kDark, kLight);
      frame({b.x + 1, b.y + 1, b.w - 2, b.h - 2}, kShadow, kFace);
    } else {
      frame(b, kLight, kDark);
      frame({b.x + 1, b.y + 1, b.w - 2, b.h - 2}, kFace, kShadow);
    }
    const int w = font_->stringWidth(caption), shift = down ? 1 : 0;
    text(b, b.x + (b.w - w) / 2 + shift, b.y + (b.h - font_->getHeight()) / 2 + shift, caption,
         enabled ? kText : kGrayText);
  }

  // Repaints everything from the current state, back to front, so input handlers need only change
  // state.
  void draw() {
    const NetDialogControls& c = controls();
    canvas_.setClsColor(kFace);
    canvas_.cls();
    label(10, 11, "Connection");
    label(10, 42, "Games in progress");
    label(10, 144, "Name for new game");

    // The drop-down list: the chosen connection and an arrow button.
    const Box f = kConnectionField;
    sunken(f, c.connections.enabled ? kLight : kFace);
    const Box arrow{f.x + f.w - 19, f.y + 2, 17, f.h - 4};
    button(arrow, "", true, dropped_);
    canvas_.setColor(kText);
    // The lines run from +5 to +11, +6 to +10, +7 to +9 and meet at +8, forming a triangle that
    // points down.
    for (int i = 0; i < 4; ++i)
      canvas_.line(arrow.x + 5 + i, arrow.y + 7 + i, arrow.x + 11 - i, arrow.y + 7 + i);
    const int chosen = c.connections.selection;
    // The field ends at offset 235 and the arrow starts at 236, so the highlight stays clear of
    // the button.
    const Box field{f.x + 2, f.y + 2, f.w - 22, f.h - 4};
    if (chosen >= 0 && chosen < int(c.connections.items.size())) {
      const bool focused = focus_ == Focus::connections;
      if (focused) fill(field, kSelection);
      text(field, field.x + 2, field.y + (field.h - font_->getHeight()) / 2,
           c.connections.items[size_t(chosen)], focused ? kLight : kText);
    }

    sunken(kGameBox, c.games.enabled ? kLight : kFace);
    rows({kGameBox.x + 2, kGameBox.y + 2, kGameBox.w - 4, kGameBox.h - 4}, c.games, 0);

    sunken(kNameBox, c.nameEnabled ? kLight : kFace);
    const Box nameInner{kNameBox.x + 3, kNameBox.y + 2, kNameBox.w - 6, kNameBox.h - 4};
    size_t start = 0; // scrolled so that the end of the text shows
    // Leading letters are dropped until the rest fits, with 2 pixels kept free for the caret.
    while (start < c.name.size() && font_->stringWidth(std::string_view(c.name).substr(start)) > nameInner.w - 2)
      ++start;
    const std::string shown = c.name.substr(start);
    text(nameInner, nameInner.x, nameInner.y + (nameInner.h - font_->getHeight()) / 2, shown,
         c.nameEnabled ? kText : kGrayText);
    if (focus_ == Focus::name && c.nameEnabled) {
      // Typing and backspace work only at the end of the name, so the caret needs no position of
      // its own.
      const int caret = nameInner.x + font_->stringWidth(shown);
      canvas_.setColor(kText);
      canvas_.line(caret, nameInner.y + 1, caret, nameInner.y + nameInner.h - 2);
    }

    button(kCreateBox, "Create new game", c.createEnabled, pressed_ == kCreateButton);
    button(kCancelBox, "Cancel", true, pressed_ == kCancelButton);

    // The open list is painted last because it lies over the games list.
    if (dropped_) {
      const Box list = dropList();
      fill(list, kLight);
      frame(list, kText, kText);
      rows({list.x + 1, list.y + 1, list.w - 2, list.h - 2}, c.connections, 0);
    }
    present();
  }

  void present() {
    canvas_.lock();
    // The pixels are handed over while the canvas is locked, as the pointer and pitch belong to
    // that lock.
    window_.present(canvas_.getLockBits(), canvas_.getLockPitch());
    canvas_.unlock();
  }

  NetGameDialog& dialog_;
  platform::ModalWindow& window_;
  // Must stay declared before canvas_, which is bound to this device's back canvas during
  // construction.
  GraphicsDevice device_;
  Canvas& canvas_;
  Font* font_ = nullptr;
  Focus focus_ = Focus::none;
  bool dropped_ = false;
  // The id of the button held down, or 0 for none.
  int pressed_ = 0;
  bool timerWasRunning_ = false;
  uint32_t lastTick_ = 0;
};

} // namespace

bool showNetGameDialog(NetGameDialog& dialog, platform::Window* mainWindow, platform::MessageQueue* mainQueue) {
  std::unique_ptr<platform::ModalWindow> window =
      platform::openModalWindow(kNetDialogCaption, kWidth, kHeight, mainWindow, mainQueue);
  // No window means the dialog was not initialized or ended; the caller has to close it.
  if (!window) return false;
  // Declared after the window, so it is destroyed first and its reference stays valid.
  DialogWindow view(dialog, *window);
  dialog.init();
  view.run();
  return true;
}

} // namespace multiplay
