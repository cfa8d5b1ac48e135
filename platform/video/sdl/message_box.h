// Message boxes: a real dialog when a display is available (SDL2's message
// box), otherwise one line on standard error, so nothing blocks in a terminal.
#pragma once

namespace platform {

// An OK box; returns when the user closes it.
void showMessageBox(const char* caption, const char* text);

// An OK/Cancel box with a warning icon; true when the user chose OK.
// Without a display it answers OK. Tests can replace the answer.
bool askOkCancel(const char* caption, const char* text);
using OkCancelSeam = bool (*)(const char* caption, const char* text);
void setOkCancelSeam(OkCancelSeam seam);

bool displayAvailable();

} // namespace platform
