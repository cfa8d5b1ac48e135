// The main window on SDL's offscreen driver: its identity, the translation of
// SDL's events into our messages, and the wake-up of a blocked wait.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/video/sdl/window.h"
#include "runtime/core/platform_runtime.h"

using platform::Message;
using platform::MessageQueue;
using platform::MessageType;
using platform::Window;

namespace platform {

// Must stay in namespace platform, beside Message: the vector comparison inside EXPECT_EQ finds it
// by argument-dependent lookup, which would not search the test's unnamed namespace.
bool operator==(const Message& a, const Message& b) {
  return a.type == b.type && a.param1 == b.param1 && a.param2 == b.param2;
}

// GoogleTest finds this by the same lookup and uses it to show messages when a comparison fails.
// The type is printed as its number.
void PrintTo(const Message& m, std::ostream* os) {
  *os << "{" << static_cast<int>(m.type) << "," << m.param1 << "," << m.param2 << "}";
}

} // namespace platform

namespace {

// Fills the queue once from the window, then takes messages until none is left, so q is empty
// afterwards.
std::vector<Message> drain(Window& w, MessageQueue& q) {
  w.fill(q);
  std::vector<Message> out;
  Message m;
  while (q.peek(m)) out.push_back(m);
  return out;
}

// The window id matters because translate drops key events meant for another window. Fields not
// set here stay zero through the empty initialiser.
SDL_Event keyEvent(uint32_t window, bool down, SDL_Scancode sc, uint16_t mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window;
  e.key.repeat = repeat;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event buttonEvent(uint32_t window, bool down, uint8_t button) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = window;
  e.button.button = button;
  return e;
}

SDL_Event windowEvent(uint32_t window, uint8_t event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = event;
  return e;
}

} // namespace

// The flags are two independent bits: 1 keeps the window on top and 2 replaces the default title
// with a single space, so 3 does both.
TEST(MainWindow, StartsHiddenAndTakesTitleAndTopmostFromTheFlags) {
  struct Case {
    int flags;
    const char* title;
    bool topmost;
  } cases[] = {{0, "Torva Runtime Window", false}, {1, "Torva Runtime Window", true},
               {2, " ", false}, {3, " ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    PlatformRuntime* p = createPlatformRuntime(nullptr, "", nullptr, c.flags);
    ASSERT_TRUE(p && p->window);
    SDL_Window* w = p->window->handle();
    EXPECT_STREQ(SDL_GetWindowTitle(w), c.title);
    uint32_t f = SDL_GetWindowFlags(w);
    EXPECT_TRUE(f & SDL_WINDOW_HIDDEN);
    EXPECT_EQ((f & SDL_WINDOW_ALWAYS_ON_TOP) != 0, c.topmost);
    p->setTitle("Quenfel", "");
    EXPECT_STREQ(SDL_GetWindowTitle(w), "Quenfel");
    // Destroyed in every round, since the next createPlatformRuntime returns null while this one
    // lives.
    destroyPlatformRuntime(p);
  }
}

// The cases run in order on one window and must stay in order, because the held buttons carry
// over. Right goes down, then middle, so the second message reports both as held; releasing right
// leaves only middle, and releasing middle leaves 0.
TEST(MainWindow, TranslatesSdlEventsIntoMessages) {
  std::unique_ptr<Window> w = Window::create("t", false);
  ASSERT_NE(w, nullptr);
  MessageQueue q;
  uint32_t id = w->id();
  // Leftover messages in q would otherwise be counted as output of the first case.
  drain(*w, q); // whatever SDL had queued at start-up

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = id;
  // Each wheel step counts 120, so 2 becomes 240. The flipped copy differs only in its direction,
  // which negates the result.
  wheel.wheel.y = 2;
  SDL_Event flipped = wheel;
  flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = id;
  motion.motion.x = 17;
  // A negative position passes through translation unchanged; it is clamped to the display only
  // when the pump feeds the mouse.
  motion.motion.y = -3;

  struct Case {
    SDL_Event in;
    std::vector<Message> out;
  } cases[] = {
      {keyEvent(id, true, SDL_SCANCODE_A), {{MessageType::KeyDown, 30, 0}}},
      {keyEvent(id, true, SDL_SCANCODE_A, 0, true), {{MessageType::KeyDown, 30, 1}}},
      {keyEvent(id, false, SDL_SCANCODE_RCTRL), {{MessageType::KeyUp, 157, 0}}},
      {keyEvent(id, true, SDL_SCANCODE_F4, KMOD_LALT), {{MessageType::SysKeyDown, 62, 0}}},
      {keyEvent(id, true, SDL_SCANCODE_LALT), {{MessageType::SysKeyDown, 56, 0}}},
      {keyEvent(id, false, SDL_SCANCODE_TAB, KMOD_RALT), {{MessageType::SysKeyUp, 15, 0}}},
      {keyEvent(id + 1, true, SDL_SCANCODE_A), {}}, // another window's
      {motion, {{MessageType::MouseMove, 17, -3}}},
      {buttonEvent(id, true, SDL_BUTTON_RIGHT), {{MessageType::ButtonDown, 2, platform::kHeldRight}}},
      {buttonEvent(id, true, SDL_BUTTON_MIDDLE),
       {{MessageType::ButtonDown, 3, platform::kHeldRight | platform::kHeldMiddle}}},
      {buttonEvent(id, false, SDL_BUTTON_RIGHT), {{MessageType::ButtonUp, 2, platform::kHeldMiddle}}},
      {buttonEvent(id, false, SDL_BUTTON_MIDDLE), {{MessageType::ButtonUp, 3, 0}}},
      {buttonEvent(id, true, SDL_BUTTON_X1), {}},
      {wheel, {{MessageType::MouseWheel, 240, 0}}},
      {flipped, {{MessageType::MouseWheel, -240, 0}}},
      {windowEvent(id, SDL_WINDOWEVENT_CLOSE), {{MessageType::Close, 0, 0}}},
      {windowEvent(id, SDL_WINDOWEVENT_EXPOSED), {{MessageType::Paint, 0, 0}}},
      {windowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED), {{MessageType::Activate, 1, 0}}},
      {windowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST), {{MessageType::Activate, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SDL event " << c.in.type);
    // Called directly, bypassing SDL's own queue, so nothing but the case's event can add a
    // message. Comparing whole vectors also catches extra messages, and an ignored event must
    // leave got empty.
    w->translate(c.in, q);
    Message m;
    std::vector<Message> got;
    while (q.peek(m)) got.push_back(m);
    EXPECT_EQ(got, c.out);
  }
}

TEST(MainWindow, ClosingThroughSdlEndsTheProgramAtTheNextPump) {
  PlatformRuntime* p = createPlatformRuntime(nullptr, "", nullptr, 0);
  ASSERT_TRUE(p && p->window);
  SDL_Event close = windowEvent(p->window->id(), SDL_WINDOWEVENT_CLOSE);
  // Goes into SDL's queue rather than ours, so the single idle call has to fetch the event,
  // translate it and act on the Close message. No close prompt has been set, so the run ends
  // without asking.
  SDL_PushEvent(&close);
  EXPECT_FALSE(p->idle());
  destroyPlatformRuntime(p);
}

TEST(MainWindow, AnotherThreadWakesABlockedWait) {
  std::unique_ptr<Window> w = Window::create("t", false);
  ASSERT_NE(w, nullptr);
  MessageQueue q;
  // With the window as its source, an empty queue blocks in the window's wait for SDL events, so a
  // post from another thread has to wake that wait.
  q.setSource(w.get());
  std::thread poster([&] {
    // Gives the main thread time to block in wait first; a message posted earlier would be found
    // at once and no wake-up would be tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.post({MessageType::RunRequest});
  });
  auto start = std::chrono::steady_clock::now();
  Message m;
  q.wait(m);
  // The thread uses q by reference, so it must end before q goes out of scope.
  poster.join();
  EXPECT_EQ(m.type, MessageType::RunRequest);
  // Waits for events in slices of a second; the post must not wait for one to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  q.setSource(nullptr);
}
