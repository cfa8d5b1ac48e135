// The text console of the 2D graphics module (Write, Print, Input, Locate):
// text at a cursor on the front buffer, scrolling it up when the cursor reaches
// the bottom, and Input's one-line editor with a blinking cursor and key repeat.
#pragma once

#include <cstdint>

// The clock by which Input blinks its cursor and repeats a held key, in
// milliseconds: the run-time's clock unless a test puts its own in; null puts
// the run-time's clock back.
void setConsoleClock(uint32_t (*clock)());
