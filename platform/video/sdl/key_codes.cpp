// SDL scancodes (USB usage numbering) to the run-time's key codes: the PC
// keyboard's scan codes, plus 128 for the keys the keyboard sends with the
// extended prefix. Keys a PC keyboard does not have get 0.
#include "platform/video/sdl/key_codes.h"

#include <array>

namespace platform {
namespace {

// A sparse list of scancode and code pairs is unfolded at compile time into an array indexed by
// scancode, so a lookup costs one range check and one read. A scancode the list leaves out keeps
// the array's initial 0, which is also the answer for a value outside the array. Two scancodes may
// share a code, as both mute keys do with 128 + 32 = 160, so a code cannot be turned back into one
// certain key.
constexpr int kExtended = 128;

// A code has to fit in 1 to 255: the table stores it in one byte, and 0 already means that the key
// has no code. The largest in the list is kExtended + 109, which is 237. The offset keeps apart
// keys that share a base number: Enter is 28 and keypad Enter 156, keypad 7 is 71 and Home 199.
struct KeyCodePair {
  SDL_Scancode scancode;
  int code;
};

// clang-format off
constexpr KeyCodePair kKeyCodes[] = {
  {SDL_SCANCODE_ESCAPE, 1},
  {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_2, 3}, {SDL_SCANCODE_3, 4}, {SDL_SCANCODE_4, 5},
  {SDL_SCANCODE_5, 6}, {SDL_SCANCODE_6, 7}, {SDL_SCANCODE_7, 8}, {SDL_SCANCODE_8, 9},
  {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11},
  {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14},
  {SDL_SCANCODE_TAB, 15},
  {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19},
  {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
  {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25},
  {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
  {SDL_SCANCODE_LCTRL, 29},
  {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33},
  {SDL_SCANCODE_G, 34}, {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37},
  {SDL_SCANCODE_L, 38},
  {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},
  {SDL_SCANCODE_LSHIFT, 42}, {SDL_SCANCODE_BACKSLASH, 43},
  {SDL_SCANCODE_NONUSHASH, 43}, // the ISO key beside Enter sits where backslash does
  {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47},
  {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50},
  {SDL_SCANCODE_COMMA, 51}, {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53},
  {SDL_SCANCODE_RSHIFT, 54}, {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56},
  {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_CAPSLOCK, 58},
  {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60}, {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62},
  {SDL_SCANCODE_F5, 63}, {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66},
  {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68},
  {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
  {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72}, {SDL_SCANCODE_KP_9, 73},
  {SDL_SCANCODE_KP_MINUS, 74},
  {SDL_SCANCODE_KP_4, 75}, {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77},
  {SDL_SCANCODE_KP_PLUS, 78},
  {SDL_SCANCODE_KP_1, 79}, {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81},
  {SDL_SCANCODE_KP_0, 82}, {SDL_SCANCODE_KP_PERIOD, 83},
  {SDL_SCANCODE_NONUSBACKSLASH, 86},
  {SDL_SCANCODE_F11, 87}, {SDL_SCANCODE_F12, 88},
  {SDL_SCANCODE_F13, 100}, {SDL_SCANCODE_F14, 101}, {SDL_SCANCODE_F15, 102},
  {SDL_SCANCODE_INTERNATIONAL2, 112}, // kana
  {SDL_SCANCODE_INTERNATIONAL1, 115}, // ro
  {SDL_SCANCODE_INTERNATIONAL4, 121}, // convert
  {SDL_SCANCODE_INTERNATIONAL5, 123}, // no convert
  {SDL_SCANCODE_INTERNATIONAL3, 125}, // yen
  {SDL_SCANCODE_KP_EQUALS, 141},
  // Extended keys.
  {SDL_SCANCODE_AUDIOPREV, kExtended + 16},
  {SDL_SCANCODE_AUDIONEXT, kExtended + 25},
  {SDL_SCANCODE_KP_ENTER, kExtended + 28},
  {SDL_SCANCODE_RCTRL, kExtended + 29},
  {SDL_SCANCODE_MUTE, kExtended + 32}, {SDL_SCANCODE_AUDIOMUTE, kExtended + 32},
  {SDL_SCANCODE_CALCULATOR, kExtended + 33},
  {SDL_SCANCODE_AUDIOPLAY, kExtended + 34},
  {SDL_SCANCODE_AUDIOSTOP, kExtended + 36},
  {SDL_SCANCODE_VOLUMEDOWN, kExtended + 46},
  {SDL_SCANCODE_VOLUMEUP, kExtended + 48},
  {SDL_SCANCODE_AC_HOME, kExtended + 50},
  {SDL_SCANCODE_KP_COMMA, kExtended + 51},
  {SDL_SCANCODE_KP_DIVIDE, kExtended + 53},
  {SDL_SCANCODE_PRINTSCREEN, kExtended + 55},
  {SDL_SCANCODE_RALT, kExtended + 56},
  {SDL_SCANCODE_PAUSE, kExtended + 69},
  {SDL_SCANCODE_HOME, kExtended + 71},
  {SDL_SCANCODE_UP, kExtended + 72},
  {SDL_SCANCODE_PAGEUP, kExtended + 73},
  {SDL_SCANCODE_LEFT, kExtended + 75},
  {SDL_SCANCODE_RIGHT, kExtended + 77},
  {SDL_SCANCODE_END, kExtended + 79},
  {SDL_SCANCODE_DOWN, kExtended + 80},
  {SDL_SCANCODE_PAGEDOWN, kExtended + 81},
  {SDL_SCANCODE_INSERT, kExtended + 82},
  {SDL_SCANCODE_DELETE, kExtended + 83},
  {SDL_SCANCODE_LGUI, kExtended + 91},
  {SDL_SCANCODE_RGUI, kExtended + 92},
  {SDL_SCANCODE_APPLICATION, kExtended + 93},
  {SDL_SCANCODE_POWER, kExtended + 94},
  {SDL_SCANCODE_SLEEP, kExtended + 95},
  {SDL_SCANCODE_AC_SEARCH, kExtended + 101},
  {SDL_SCANCODE_AC_BOOKMARKS, kExtended + 102},
  {SDL_SCANCODE_AC_REFRESH, kExtended + 103},
  {SDL_SCANCODE_AC_STOP, kExtended + 104},
  {SDL_SCANCODE_AC_FORWARD, kExtended + 105},
  {SDL_SCANCODE_AC_BACK, kExtended + 106},
  {SDL_SCANCODE_COMPUTER, kExtended + 107},
  {SDL_SCANCODE_MAIL, kExtended + 108},
  {SDL_SCANCODE_MEDIASELECT, kExtended + 109},
};
// clang-format on

constexpr auto kTable = [] {
  // The empty braces set every slot to 0, which the keys without a pair rely on. The size follows
  // SDL's own scancode count, so the table grows with the enumeration.
  std::array<unsigned char, SDL_NUM_SCANCODES> table{};
  // The order of the pairs does not matter while each scancode appears once; if one were listed
  // twice, the later pair would silently win. The cast keeps only the low eight bits, so a code of
  // 256 would be stored as 0 and the key would seem to have none.
  for (const KeyCodePair& p : kKeyCodes) table[p.scancode] = static_cast<unsigned char>(p.code);
  return table;
}();

} // namespace

int keyCodeFromScancode(SDL_Scancode scancode) {
  // The array's index operator does not check its range, so this test has to come first.
  // SDL_NUM_SCANCODES is the array's length, one past its last slot, and is refused too.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  // The unsigned element widens to a positive int even above 127: the right arrow gives 128 + 77 =
  // 205.
  return kTable[scancode];
}

} // namespace platform
