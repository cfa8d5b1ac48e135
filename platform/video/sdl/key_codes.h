// The run-time's key codes: scan codes in the keyboard numbering programs use
// (Esc 1, digits 2..11, Q 16, A 30, ...), plus 128 for extended keys. One table
// maps SDL's scancodes to them, in every display mode.
#pragma once

#include <SDL_scancode.h>

namespace platform {

// 0 for keys without a code.
int keyCodeFromScancode(SDL_Scancode scancode);

} // namespace platform
